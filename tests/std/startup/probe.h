/*
 * Gives each test its own folder with a hard link or copy of the probe program, and builds
 * commands that run it with the program path first and its system log variable pointed at the
 * fixture's log.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/system_log.h"

/// A test with a copy of the probe program, called "pro-be_2", in a folder of its own.
class ProbeTest : public testing::Test {
protected:
    ProbeTest() {
        std::error_code otherFileSystem;
        std::filesystem::create_hard_link(PROBE_PATH, m_program, otherFileSystem);
        // A hard link can't cross file systems, so a failure to link falls back to a full copy,
        // which throws if it fails too.
        if (otherFileSystem)
            std::filesystem::copy_file(PROBE_PATH, m_program);
    }

    support::Command Probe(std::vector<std::string> arguments, std::vector<std::string> environment = {}) const {
        arguments.insert(arguments.begin(), m_program);
        environment.push_back("PROBE_SYSTEM_LOG=" + m_log.Path());
        return {arguments, environment};
    }

    support::FreshProfile m_profile;
    support::SystemLog m_log;
    support::TempDir m_folder;
    // Must stay below m_folder: members are initialised in declaration order, and this one asks
    // the folder for its path.
    std::string m_program = m_folder.Path("pro-be_2");
};

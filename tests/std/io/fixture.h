#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "std/base/query.h"
#include "std/base/runtime.h"
#include "std/conv/conv.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/process.h"

namespace io_test {

namespace fs = std::filesystem;

/// Each file's bytes, "-> target" for a link, "/" for a folder and "|" for anything else, by relative path.
using Tree = std::map<std::string, std::string>;

inline Tree ReadTree(const std::string& root) {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string& value = tree[entry.path().lexically_relative(root)];
        if (entry.is_symlink())
            value = "-> " + fs::read_symlink(entry).string();
        else if (entry.is_regular_file())
            value = support::ReadFile(entry.path());
        else
            value = entry.is_directory() ? "/" : "|";
    }
    return tree;
}

inline void WriteTree(const std::string& root, const Tree& tree) {
    for (const auto& [name, value] : tree) {
        const fs::path path = fs::path(root) / name;
        fs::create_directories(value == "/" ? path : path.parent_path());
        if (value.starts_with("-> "))
            fs::create_symlink(value.substr(3), path);
        else if (value == "|")
            ::mkfifo(path.c_str(), 0644);
        else if (value != "/")
            support::WriteFile(path, value);
    }
}

inline unsigned ModeOf(const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions());
}

/// Runs `body` in a second process, whose failed expectations fail the test.
inline void InChild(const std::function<void()>& body) {
    support::Child child([&] {
        body();
        std::fflush(stdout);
        return static_cast<int>(testing::Test::HasFailure());
    });
    EXPECT_EQ(child.Wait(), 0);
}

/// Makes the runtime base read its environment again.
inline void RestartRuntime() {
    ZQSTD_Deinitialize();
    ZQSTD_Initialize();
}

/// The code, the subcode and the localisation id of an error.
using Failure = std::tuple<int, int, int>;

inline Failure FailureOf(const std::function<void()>& action) {
    const ZQERR::ErrorPtr error = support::ErrorOf(action);
    if (!error)
        return {};
    return {error->GetId(), error->GetSubcode(),
            ZQSTD::QueryAs<ZQERR::ErrorLocalization2>(error->GetError2())->GetLocId()};
}

/// A path that passes for a wide or a narrow one.
struct Path : std::string {
    explicit Path(const std::string& path) : std::string(path), wide(ZQSTD::AnsiToWide(path)) {}
    operator const wchar_t*() const { return wide.c_str(); }
    operator const std::wstring&() const { return wide; }

    std::wstring wide;
};

class FolderTest : public testing::Test {
protected:
    Path At(std::string_view name) const { return Path(m_dir.Path(name)); }
    void Plant(const Tree& tree) const { WriteTree(m_dir.Path(), tree); }
    Tree Contents() const { return ReadTree(m_dir.Path()); }

    /// Runs `body` as a user whom permissions bind, and who owns the folder.
    void AsOrdinaryUser(const std::function<void()>& body) const {
        support::GiveToUnprivilegedUser(m_dir.Path());
        InChild([&] {
            support::DropPrivileges();
            body();
        });
    }

    support::TempDir m_dir;
};

}  // namespace io_test

#define EXPECT_FAILURE(code, subcode, locId, ...) \
    EXPECT_EQ(::io_test::FailureOf([&] { __VA_ARGS__; }), ::io_test::Failure(code, subcode, locId))

// The main of every test program: all state lives in a temporary folder, and the runtime base is started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <vector>

#include "std/base/module.h"
#include "std/base/runtime.h"
#include "std/conv/conv.h"
#include "std/startup/command_line.h"
#include "tests/support/environment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(022);

    // Servers and children that run as another user need their own folders below this one.
    const support::TempDir root;
    ::chmod(root.Path().c_str(), 01777);
    const support::ScopedEnv temporary("TMPDIR", root.Path());
    const support::ScopedEnv locale("LC_ALL", "C.UTF-8");
    const support::FreshProfile profile;

    static std::wstring program = ZQSTD::AnsiToWide(argv[0]);
    static wchar_t* arguments[] = {program.data(), nullptr};
    ZQSTD_InitCommandLine(1, arguments);

    const ZQSTD::ModuleScope runtime(ZQSTD_Initialize, ZQSTD_Deinitialize);
    return RUN_ALL_TESTS();
}

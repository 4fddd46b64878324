// `prss_worker <verb> <file> [<argument>]` works on a storage of number.h, for tests of what a process reads only
// once: the kind of lock and the cloud mode. It prints the code of an error and exits with 1.

#include <cstdio>

#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud_setup.h"
#include "std/startup/command_line.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/zaz/prss/number.h"
#include "zaz/prss/module.h"

namespace ZQPRSS::test {
namespace {

void Increment(const std::wstring& file, int times) {
    // Without the pauses between attempts on the lock, the processes meet as often as they can.
    const support::FakeClock clock;
    const StoragePtr storage = Open(file, kDontFlush);
    for (int i = 0; i < times; ++i) {
        Transaction transaction(storage, Transaction::ForChange, kWaitForever);
        SetNumber(storage, GetNumber(storage) + 1);
        transaction.Commit();
    }
}

/// Tells whether the lock file is there while the storage is locked.
void ShowLockFile(const std::wstring& file, const std::wstring& lockFile) {
    const StoragePtr storage = Open(file);
    const Transaction transaction(storage, Transaction::ForReading, 0);
    std::printf("%s", support::Exists(ZQSTD::WideToAnsi(lockFile)) ? "file" : "named");
}

void Do(std::string_view verb, const std::wstring& file, const std::wstring& argument) {
    if (verb == "read")
        std::printf("%d", ReadNumber(file));
    else if (verb == "write")
        WriteNumber(file, std::stoi(argument), ZQSTD::kOpenAlways);
    else if (verb == "increment")
        Increment(file, std::stoi(argument));
    else if (verb == "lock")
        ShowLockFile(file, argument);
    else if (verb == "copy")
        Open(file)->copy(argument, 0);
    else if (verb == "move")
        Open(file)->move(argument, 0);
    else if (verb == "remove")
        Open(file)->remove(0);
    else
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
}

}  // namespace
}  // namespace ZQPRSS::test

int main(int argc, char** argv) {
    static std::wstring program = ZQSTD::AnsiToWide(argv[0]);
    static wchar_t* arguments[] = {program.data(), nullptr};
    ZQSTD_InitCommandLine(1, arguments);
    const ZQSTD::ModuleScope module(ZQPRSS_Init, ZQPRSS_Deinit);
    try {
        const ZQCLOUDSTG_LOCS::SetupCloudStorages cloud(ZQCLOUDSTG_LOCS::SetupCloudStorages::CDefDeinitializer{});
        ZQSTD_ASSERT(argc >= 3);
        ZQPRSS::test::Do(argv[1], ZQSTD::AnsiToWide(argv[2]), ZQSTD::AnsiToWide(ZQSTD::OrEmpty(argv[3])));
        return 0;
    } catch (...) {
        std::printf("error %d", ZQERR_CAUGHT()->GetId());
        return 1;
    }
}

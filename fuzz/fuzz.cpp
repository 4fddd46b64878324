#include "fuzz/fuzz.h"

#include <fcntl.h>
#include <unistd.h>

#include "std/base/runtime.h"
#include "std/conv/conv.h"
#include "std/par/params.h"
#include "std/startup/command_line.h"

namespace fuzz {
namespace {

/// A private folder for the run, removed when the fuzzer exits. The profile lives there too, so that nothing that
/// a target reads or writes is the machine's own.
const std::string& Folder() {
    // Left alive for the removal at exit, which runs after the destructors of statics.
    static const std::string& folder = *new std::string([] {
        std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/fuzz-XXXXXX");
        if (!::mkdtemp(path.data()))
            Fail("no temporary folder");
        ::setenv("ALLUSERSPROFILE", path.c_str(), 1);
        std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
        return path;
    }());
    return folder;
}

}  // namespace

std::wstring WriteInputFile(const uint8_t* data, size_t size) {
    static const std::string path = Folder() + "/input";
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        Fail("cannot write the input file");
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written <= 0)
            Fail("cannot write the input file");
        done += static_cast<size_t>(written);
    }
    ::close(descriptor);
    return ZQSTD::AnsiToWide(path);
}

void StartRuntime() {
    static const bool started = [] {
        Folder();
        static std::wstring program = L"fuzz";
        static wchar_t* arguments[] = {program.data(), nullptr};
        ZQSTD_InitCommandLine(1, arguments);
        ZQSTD_Initialize();
        ZQPAR_Initialize();
        return true;
    }();
    (void)started;
}

}  // namespace fuzz

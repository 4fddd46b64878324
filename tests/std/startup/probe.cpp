// A small tool on the framework's start-up, for the tests that need a process of their own. Its first argument
// names what it does once started.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <thread>

#include "platform/event_log.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/unfinished_file.h"
#include "std/base/runtime.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/crash/hooks.h"
#include "std/par/params.h"
#include "std/rpt/reporter.h"
#include "std/startup/cluster.h"
#include "std/startup/command_line.h"
#include "std/startup/init_main.h"
#include "std/startup/program_path.h"
#include "std/startup/trace_settings.h"
#include "std/startup/trace_versions.h"
#include "std/time/clock.h"
#include "tests/support/files.h"

// A failed allocation must reach the hooks, and a request of 128 MiB must fail.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

// Outside the unnamed namespace, so that the optimiser cannot know every class that derives from it, and so which
// function the call must reach.
namespace probe {

struct Abstract;
Abstract* volatile g_constructing = nullptr;

/// Calls its pure function while it is being constructed, through a pointer that the compiler cannot follow to the
/// object under construction.
struct Abstract {
    Abstract() {
        g_constructing = this;
        g_constructing->Pure();
    }
    virtual ~Abstract() = default;
    virtual void Pure() = 0;
};

struct Concrete : Abstract {
    void Pure() override {}
};

}  // namespace probe

namespace {

/// The options of the probe's command line, for the masking of its password.
constexpr std::wstring_view kOptionNames[] = {L"p", L"tl", L"tf"};

int* volatile g_null = nullptr;
volatile int g_zero = 0;
void* volatile g_block = nullptr;

void Print(const std::string& text) {
    std::puts(text.c_str());
    std::fflush(stdout);
}

__attribute__((no_sanitize("undefined"))) void WriteToNull() {
    *g_null = 1;
}

__attribute__((no_sanitize("undefined"))) void ReadFromNull() {
    g_zero = g_null[4];
}

__attribute__((no_sanitize("undefined"))) void DivideByZero() {
    g_zero = ::getpid() / g_zero;
}

int Recurse(int depth) {
    volatile char frame[256] = {};
    return g_zero != 0 ? depth : Recurse(depth + 1) + frame[0];
}

/// Reads a mapped page of a file that was cut short after it was mapped.
void ReadBeyondACutFile() {
    FILE* file = std::tmpfile();
    if (!file || ::ftruncate(::fileno(file), 4096) != 0)
        return;
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, ::fileno(file), 0);
    if (page == MAP_FAILED || ::ftruncate(::fileno(file), 0) != 0)
        return;
    g_zero = *static_cast<volatile unsigned char*>(page);
}

/// Makes a system call that a filter refuses with SIGSYS, as a sandbox would. Nobody else makes it.
void MakeARefusedCall() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_acct, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
        ::syscall(__NR_acct, nullptr);
}

/// Prints a letter for each sleep instead of sleeping.
class PrintingClock final : public ZQSTD::TickCount {
    uint64_t GetTicks64() override { return 0; }
    bool Skip(uint32_t) override { return ::write(STDOUT_FILENO, "w", 1) == 1; }
};

void Allocate(size_t bytes) {
    static PrintingClock clock;
    ZQSTD::SetTickSource(&clock);
    g_block = ::operator new(bytes);
    ZQSTD::SetTickSource(nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
/// The bytes of address space that the process uses now.
rlim_t GetAddressSpace() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}
#endif

/// Asks for 128 MiB, which fails although the system has room: the sanitizer's allocator refuses it by its options
/// above, and elsewhere a limit on the address space leaves only 64 MiB more, which the caller is told of.
void AllocateRefused() {
    constexpr size_t kRequest = size_t{128} << 20;
#if !defined(__SANITIZE_ADDRESS__)
    constexpr rlim_t kRoom = rlim_t{64} << 20;
    const rlimit room{.rlim_cur = GetAddressSpace() + kRoom, .rlim_max = RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &room) != 0)
        return;
    // No wait gives the process more room than its own limit: the request fails to its caller at once.
    try {
        Allocate(kRequest);
    } catch (const std::bad_alloc&) {
        ZQSTD::SetTickSource(nullptr);
        constexpr std::string_view kRefused = "bad_alloc\n";
        if (::write(STDOUT_FILENO, kRefused.data(), kRefused.size()) < 0)
            return;
    }
#else
    Allocate(kRequest);
#endif
}

void WaitForConsole() {
    support::WriteFile(ZQSTD::WideToAnsi(ZQSTD::GetExeDirectory()) + "waiting", "");
    ZQSTD::WaitForShutdown(ZQSTD::kInfiniteSleep);
}

/// Marks that it waits, and then does `work` as long as that succeeds.
void WaitForTheSignalWhile(const std::function<bool()>& work) {
    support::WriteFile(ZQSTD::WideToAnsi(ZQSTD::GetExeDirectory()) + "waiting", "");
    while (work()) {
    }
}

void WaitForTheEnd() {
    WaitForConsole();
    ::pause();
}

/// Writes on and on, on the main thread, to a file of its own reached through a link of its own, until a signal ends
/// it.
void WriteThroughALink() {
    const std::string folder = ZQSTD::WideToAnsi(ZQSTD::GetExeDirectory());
    support::WriteFile(folder + "written", "earlier");
    ::symlink((folder + "written").c_str(), (folder + "given").c_str());
    platform::File file;
    platform::WriteOutcome outcome;
    if (platform::OpenWriteTarget(folder + "given", {}, file, outcome) != platform::kSuccess)
        return;
    const platform::UnfinishedFile unfinished(file, outcome);
    const std::string chunk(1 << 16, 'x');
    constexpr off_t kRound = off_t{64} << 20;
    WaitForTheSignalWhile([&, offset = off_t{0}]() mutable {
        offset = (offset + static_cast<off_t>(chunk.size())) % kRound;
        return ::pwrite(file.Get(), chunk.data(), chunk.size(), offset) > 0;
    });
}

void WriteToClosedPipe() {
    int ends[2];
    if (::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::write(ends[1], "x", 1) < 0)
        Print("refused");
}

void Run(std::string_view action) {
    const std::map<std::string_view, void (*)()> actions = {
        {"suffix", [] { Print(ZQSTD::WideToUtf8(ZQSTD::GetLlSuffix())); }},
        {"directory", [] { Print(platform::CurrentDirectory()); }},
        {"versions", [] { ZQSTD::TraceVersions(kOptionNames); }},
        {"report",
         [] {
             ZQSTD::ReportSite{L"PROBE", "", 0}.Report(L"hello");
         }},
        {"wait", WaitForConsole},
        {"hang", WaitForTheEnd},
        {"pipe", WriteToClosedPipe},
        {"write-through-link", WriteThroughALink},
        {"write-null", WriteToNull},
        {"read-null", ReadFromNull},
        {"thread-null", [] { std::thread(WriteToNull).join(); }},
        {"divide", DivideByZero},
        {"cut-mapping", ReadBeyondACutFile},
        {"illegal", [] { __builtin_trap(); }},
        {"overflow", [] { Recurse(0); }},
        {"abort", std::abort},
        {"abort-holding-secrets", [] { platform::HoldSecrets(), std::abort(); }},
        {"refused-call", MakeARefusedCall},
        {"throw", [] { throw 1; }},
        {"pure", [] { probe::Concrete(); }},
        {"fatal-stop", ZQSTD_FatalStop},
        {"allocate-hopeless", [] { Allocate(size_t{1} << 46); }},
        {"allocate-refused", AllocateRefused},
        {"unhooked-stop", [] { VEDEZAVE_RemoveHooks(), ZQSTD_FatalStop(); }},
        {"unhooked-abort", [] { VEDEZAVE_RemoveHooks(), std::terminate(); }},
    };
    actions.at(action)();
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<std::wstring> texts;
    static std::vector<wchar_t*> arguments;
    texts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(texts.emplace_back(ZQSTD::AnsiToWide(argv[i])).data());
    arguments.push_back(nullptr);
    ZQSTD_InitCommandLine(argc, arguments.data());
    platform::SetEventLogSocket(std::getenv("PROBE_SYSTEM_LOG"));
    const rlimit noCore{};
    ::setrlimit(RLIMIT_CORE, &noCore);

    ZQSTD::InitLlSuffix(arguments.data());
    VEDEZAVE_InstallHooks();
    if (std::string_view(argv[1]) == "abort-at-start")
        std::abort();
    ZQSTD_Initialize();
    ZQPAR_Initialize();
    ZQINITMAIN::CInitMainUt_Init(L"probe", L"1.0");
    ZQINITMAIN::SetPluginLib(new ZQINITMAIN::CInitMainPluginLib);
    ZQSTD_SetCurrentDirToExeDir();
    ZQINITMAIN::ServerUtil_InitFco();

    const ZQSTD::ComponentTrace trace(true, arguments.data(), L"probe", L"1.0");
    Run(argv[1]);
    platform::SetConsoleHandler(nullptr);
}

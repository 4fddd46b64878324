#pragma once

#include <cstdint>
#include <string_view>

/// Catching the signals that end a process. Everything but the first two functions is safe in a signal handler.
namespace platform {

/// What a signal stands for, in the numbers that dump names and crash events use.
enum FaultCode : uint32_t {
    kFaultGuardPage = 0x80000001,
    kFaultMisalignment = 0x80000002,
    kFaultBreakpoint = 0x80000003,
    kFaultSingleStep = 0x80000004,
    kFaultAccessViolation = 0xC0000005,
    kFaultInPageError = 0xC0000006,
    kFaultInvalidHandle = 0xC0000008,
    kFaultInvalidSystemService = 0xC000001C,  ///< A system call that a filter refused.
    kFaultIllegalInstruction = 0xC000001D,
    kFaultNoncontinuable = 0xC0000025,
    kFaultInvalidDisposition = 0xC0000026,
    kFaultArrayBounds = 0xC000008C,
    kFaultFloatDenormal = 0xC000008D,
    kFaultFloatDivideByZero = 0xC000008E,
    kFaultFloatInexact = 0xC000008F,
    kFaultFloatInvalid = 0xC0000090,
    kFaultFloatOverflow = 0xC0000091,
    kFaultFloatStackCheck = 0xC0000092,
    kFaultFloatUnderflow = 0xC0000093,
    kFaultIntDivideByZero = 0xC0000094,
    kFaultIntOverflow = 0xC0000095,
    kFaultPrivilegedInstruction = 0xC0000096,
    kFaultStackOverflow = 0xC00000FD,
};

/// The dump tool is given the address of this record.
struct Fault {
    enum class Access : uint32_t { None, Read, Write };

    uint32_t code = 0;
    Access access = Access::None;
    uintptr_t instruction = 0;
    uintptr_t accessed = 0;
    const void* context = nullptr;  ///< The ucontext_t, when a signal came.
};

/// The first two run in a signal handler, and when they return the signal ends the process.
struct CrashHandlers {
    void (*onFault)(const Fault& fault);  ///< SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGSYS
    /// SIGABRT, SIGTERM, SIGXCPU, and every other signal whose default action ends the process and that it was not
    /// started ignoring: SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
    /// ones. Not SIGKILL, which nothing catches, nor SIGHUP, SIGINT and SIGQUIT (SetConsoleHandler), SIGPIPE and
    /// SIGXFSZ (IgnoreWriteSignals).
    void (*onTerminate)();
    void (*onPureCall)();
};

/// The calling thread gets an alternate stack, on which the handlers run even after its own has overflowed. A signal
/// of a fault's kind that was sent to the process, not raised by a fault, is handled on the thread that set the
/// console handler, if one is set (SetConsoleHandler), as the others that come from outside are.
void InstallCrashHandlers(const CrashHandlers& handlers);
void RemoveCrashHandlers();

/// Holds back on the calling thread every signal that ends the run, from Hold until Release or destruction, so that
/// none comes between the making of a file and its registration as unfinished (UnfinishedFile): one that came
/// meanwhile is taken at the release. That includes one of a fault's kind sent from outside (`kill -SEGV`), which
/// waits in the crash handlers until the last hold of the thread goes; a real fault of the thread is not held back.
/// Released on the thread that held; not in a signal handler.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() = default;
    static EndingSignalsHeld Hold();
    EndingSignalsHeld(EndingSignalsHeld&& other) noexcept;
    EndingSignalsHeld& operator=(EndingSignalsHeld&& other) noexcept;
    ~EndingSignalsHeld();

    void Release();

private:
    bool m_holding = false;
    alignas(8) unsigned char m_previous[128] = {};  ///< The thread's mask before, a sigset_t.
};

bool IsDebuggerAttached();

/// Runs the program file `argv[0]`, without a shell or a search, and waits for it. It starts with no signal blocked
/// and no descriptor beyond the standard three, and it may inspect this process. Not while the process holds
/// secrets: a dump would keep them.
void RunDumpTool(const char* const* argv);

void WriteStandardError(std::string_view text);
void PauseMilliseconds(int ms);

/// These write the log's unfinished line (WriteUnfinishedLine), discard a file left unfinished (DiscardUnfinishedFile),
/// restore the terminal and end the process without any other clean-up.
[[noreturn]] void ExitNow(int exitCode);
[[noreturn]] void DieOfSignal(int signal);

}  // namespace platform

#include "platform/crash.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

#include "platform/ending_signals.h"
#include "platform/proc_file.h"
#include "platform/secret.h"
#include "platform/terminal.h"
#include "platform/unfinished_file.h"
#include "platform/unfinished_line.h"

namespace platform {
namespace {

/// What the kernel raises for a fault of the thread that gets it; onFault takes them.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
/// Taken by onTerminate whatever the process was started with.
constexpr int kTerminatingSignals[] = {SIGABRT, SIGTERM, SIGXCPU};
/// The other signals whose default action ends the process, and every real-time one: they end the run as SIGTERM
/// does, unless the process was started ignoring them, as under nohup. SIGHUP, SIGINT and SIGQUIT are the console
/// watcher's; SIGPIPE and SIGXFSZ stay ignored, as a write that they stand for fails cleanly; SIGKILL cannot be caught.
constexpr int kOtherEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
constexpr int kAnyCause = 0;
constexpr int kExecFailedExitCode = 127;

/// A bad access this close to the stack pointer has run off the stack.
constexpr uintptr_t kStackProximity = 64 * 1024;

struct Cause {
    int signal;
    int cause;
    FaultCode code;
};

// The first row that matches wins.
constexpr Cause kCauses[] = {
    {SIGBUS, BUS_ADRALN, kFaultMisalignment},          {SIGBUS, kAnyCause, kFaultInPageError},
    {SIGILL, ILL_PRVOPC, kFaultPrivilegedInstruction}, {SIGILL, kAnyCause, kFaultIllegalInstruction},
    {SIGFPE, FPE_INTDIV, kFaultIntDivideByZero},       {SIGFPE, FPE_INTOVF, kFaultIntOverflow},
    {SIGFPE, FPE_FLTDIV, kFaultFloatDivideByZero},     {SIGFPE, FPE_FLTOVF, kFaultFloatOverflow},
    {SIGFPE, FPE_FLTUND, kFaultFloatUnderflow},        {SIGFPE, FPE_FLTRES, kFaultFloatInexact},
    {SIGFPE, FPE_FLTSUB, kFaultArrayBounds},           {SIGFPE, kAnyCause, kFaultFloatInvalid},
    {SIGTRAP, TRAP_TRACE, kFaultSingleStep},           {SIGTRAP, kAnyCause, kFaultBreakpoint},
    {SIGSYS, kAnyCause, kFaultInvalidSystemService},
};

CrashHandlers g_handlers{};
/// Those that the handler was given, and what they had before, by number.
sigset_t g_caught;
struct sigaction g_previousActions[_NSIG];
stack_t g_previousStack;
alignas(16) char g_alternateStack[128 * 1024];

struct Registers {
    uintptr_t instruction;
    uintptr_t stack;
    bool wasWriting;
};

Registers RegistersOf(const ucontext_t& context) {
#if defined(__x86_64__)
    constexpr greg_t kWriteBit = 2;
    const greg_t* registers = context.uc_mcontext.gregs;
    return {static_cast<uintptr_t>(registers[REG_RIP]), static_cast<uintptr_t>(registers[REG_RSP]),
            (registers[REG_ERR] & kWriteBit) != 0};
#else
    return {context.uc_mcontext.pc, context.uc_mcontext.sp, false};
#endif
}

FaultCode CodeOf(const siginfo_t& info) {
    for (const Cause& row : kCauses) {
        if (row.signal == info.si_signo && (row.cause == kAnyCause || row.cause == info.si_code))
            return row.code;
    }
    return kFaultAccessViolation;
}

Fault Describe(const siginfo_t& info, const ucontext_t& context) {
    const Registers registers = RegistersOf(context);
    Fault fault{.code = CodeOf(info), .instruction = registers.instruction, .context = &context};
    if (info.si_signo != SIGSEGV || (info.si_code != SEGV_MAPERR && info.si_code != SEGV_ACCERR))
        return fault;
    fault.accessed = reinterpret_cast<uintptr_t>(info.si_addr);
    if (fault.accessed - (registers.stack - kStackProximity) < 2 * kStackProximity)
        fault.code = kFaultStackOverflow;
    else
        fault.access = registers.wasWriting ? Fault::Access::Write : Fault::Access::Read;
    return fault;
}

bool IsFaultSignal(int signal) {
    return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal) != std::end(kFaultSignals);
}

/// The holds of the calling thread that are not released (EndingSignalsHeld), and a signal of a fault's kind that was
/// sent to it meanwhile. Those are never blocked, as a blocked one that a real fault raises ends the process without
/// its handler; so a sent one waits here instead, and is raised again when the last hold goes.
thread_local int t_holds = 0;
thread_local volatile sig_atomic_t t_sentFault = 0;

/// True when `signal`, sent to this thread, is to wait for the end of its hold.
bool WaitsForTheHold(int signal) {
    if (t_holds == 0)
        return false;
    t_sentFault = signal;
    return true;
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    // One of a fault's kind that was sent, not raised by a fault, may land on any thread, as none blocks them.
    if (info->si_code <= 0 && IsFaultSignal(signal) && (PassToTheWriter(signal) || WaitsForTheHold(signal)))
        return;
    if (IsFaultSignal(signal))
        g_handlers.onFault(Describe(*info, *static_cast<const ucontext_t*>(context)));
    else
        g_handlers.onTerminate();
    DieOfSignal(signal);
}

void Catch(int signal, const struct sigaction& action) {
    if (::sigaction(signal, &action, &g_previousActions[signal]) == 0)
        ::sigaddset(&g_caught, signal);
}

/// Unless the process was started ignoring it.
void CatchUnlessIgnored(int signal, const struct sigaction& action) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        Catch(signal, action);
}

void SetDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void BecomeDumpTool(const char* const* argv) {
    SetDefaultAction(SIGPIPE);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(argv[0], const_cast<char* const*>(argv), environ);
    ::_exit(kExecFailedExitCode);
}

}  // namespace

void InstallCrashHandlers(const CrashHandlers& handlers) {
    RemoveCrashHandlers();
    g_handlers = handlers;
    const stack_t stack{.ss_sp = g_alternateStack, .ss_flags = 0, .ss_size = sizeof g_alternateStack};
    ::sigaltstack(&stack, &g_previousStack);

    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    // Not deferred, so that a fault inside the handler reaches it again instead of killing the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigemptyset(&g_caught);
    for (const int signal : kFaultSignals)
        Catch(signal, action);
    for (const int signal : kTerminatingSignals)
        Catch(signal, action);
    for (const int signal : kOtherEndingSignals)
        CatchUnlessIgnored(signal, action);
    // The console watcher takes SIGRTMIN for its hand-over while it runs (console_events.cpp).
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        CatchUnlessIgnored(signal, action);
}

void RemoveCrashHandlers() {
    if (!g_handlers.onFault)
        return;
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (::sigismember(&g_caught, signal) == 1)
            ::sigaction(signal, &g_previousActions[signal], nullptr);
    }
    ::sigemptyset(&g_caught);
    ::sigaltstack(&g_previousStack, nullptr);
    g_handlers = {};
}

void AddSignalsFromOutside(sigset_t& set) {
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (::sigismember(&g_caught, signal) == 1 && !IsFaultSignal(signal))
            ::sigaddset(&set, signal);
    }
}

EndingSignalsHeld EndingSignalsHeld::Hold() {
    sigset_t held;
    ::sigemptyset(&held);
    AddSignalsFromOutside(held);
    AddConsoleSignals(held);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    EndingSignalsHeld hold;
    static_assert(sizeof hold.m_previous == sizeof previous);
    std::memcpy(hold.m_previous, &previous, sizeof previous);
    hold.m_holding = true;
    ++t_holds;
    return hold;
}

EndingSignalsHeld::EndingSignalsHeld(EndingSignalsHeld&& other) noexcept {
    *this = std::move(other);
}

EndingSignalsHeld& EndingSignalsHeld::operator=(EndingSignalsHeld&& other) noexcept {
    if (this != &other) {
        Release();
        m_holding = std::exchange(other.m_holding, false);
        std::memcpy(m_previous, other.m_previous, sizeof m_previous);
    }
    return *this;
}

EndingSignalsHeld::~EndingSignalsHeld() {
    Release();
}

void EndingSignalsHeld::Release() {
    if (!std::exchange(m_holding, false))
        return;
    sigset_t previous;
    std::memcpy(&previous, m_previous, sizeof previous);
    --t_holds;
    // A signal that came meanwhile is taken here, once the file that it would discard is registered.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (const int sent = t_sentFault; sent != 0 && t_holds == 0) {
        t_sentFault = 0;
        ::pthread_kill(::pthread_self(), sent);
    }
}

bool IsDebuggerAttached() {
    return ProcFile("/proc/self/status").Number("TracerPid") != 0;
}

void RunDumpTool(const char* const* argv) {
    if (HoldsSecrets() || ::access(argv[0], X_OK) != 0)
        return;
    // Under Yama a child may not trace its parent unasked.
    ::prctl(PR_SET_PTRACER, ::getpid());
    // Unlike fork, it runs no handlers that take locks.
    const pid_t child = ::_Fork();
    if (child == 0)
        BecomeDumpTool(argv);
    if (child > 0)
        TEMP_FAILURE_RETRY(::waitpid(child, nullptr, 0));
    ::prctl(PR_SET_PTRACER, 0);
}

void WriteStandardError(std::string_view text) {
    TEMP_FAILURE_RETRY(::write(STDERR_FILENO, text.data(), text.size()));
}

void PauseMilliseconds(int ms) {
    ::poll(nullptr, 0, ms);
}

void ExitNow(int exitCode) {
    StopTheWriter();
    WriteUnfinishedLine();
    DiscardUnfinishedFile();
    RestoreTerminal();
    ::_exit(exitCode);
}

void DieOfSignal(int signal) {
    constexpr int kSignalExitBase = 128;
    StopTheWriter();
    WriteUnfinishedLine();
    DiscardUnfinishedFile();
    RestoreTerminal();
    SetDefaultAction(signal);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // The first process of a container is immune to its own signals.
    ::_exit(kSignalExitBase + signal);
}

}  // namespace platform

/// The compiler fills the slots of pure virtual functions with it; this replaces the runtime library's.
extern "C" void __cxa_pure_virtual() {  // NOLINT(bugprone-reserved-identifier)
    if (platform::g_handlers.onPureCall)
        platform::g_handlers.onPureCall();
    std::terminate();
}

#include "platform/console_events.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "platform/crash.h"

namespace platform {
namespace {

struct Watched {
    int signal;
    ConsoleEvent event;
};

constexpr Watched kWatched[] = {
    {SIGINT, ConsoleEvent::Interrupt}, {SIGQUIT, ConsoleEvent::Break}, {SIGHUP, ConsoleEvent::Close}};

/// The other signals that end the run, which the crash path takes (crash.cpp), when they come from outside. The
/// watcher's thread blocks them too and passes them on, so that their handler never discards the result on that
/// thread while the main thread goes on writing. A fault of the watcher's own still reaches the handler there, as
/// the kernel unblocks it.
constexpr int kPassedOn[] = {SIGTERM, SIGXCPU, SIGSYS, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

bool IsIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN;
}

/// How long the watcher waits for the thread that set the handler to end the process, before it ends it itself.
constexpr int kHandOverMilliseconds = 1000;

/// The signal that ends the process, for the thread that set the handler; 0 while none does.
std::atomic<int> g_endingSignal{0};

void EndTheProcessHere(int /*handOver*/) {
    if (const int signal = g_endingSignal.load())
        DieOfSignal(signal);
}

/// Keeps the signals blocked, so that no system call of the process is interrupted, and waits for them on a thread.
class Watcher {
public:
    explicit Watcher(ConsoleHandler handler) : m_handler(handler), m_owner(::pthread_self()) {
        ::sigemptyset(&m_signals);
        for (const Watched& watched : kWatched) {
            if (!IsIgnored(watched.signal)) {
                ::sigaddset(&m_signals, watched.signal);
                m_wakeSignal = watched.signal;
            }
        }
        if (m_wakeSignal == 0)
            return;
        m_waited = m_signals;
        for (const int signal : kPassedOn) {
            if (!IsIgnored(signal))
                ::sigaddset(&m_waited, signal);
        }
        struct sigaction handOver {};
        handOver.sa_handler = EndTheProcessHere;
        // A stray one from outside then interrupts no system call.
        handOver.sa_flags = SA_RESTART;
        ::sigaction(SIGRTMIN, &handOver, &m_previousHandOver);
        // At the limit of processes the tool still runs, and these signals end it.
        if (!Start()) {
            m_wakeSignal = 0;
            ::sigaction(SIGRTMIN, &m_previousHandOver, nullptr);
        }
    }

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    ~Watcher() {
        if (m_wakeSignal == 0)
            return;
        m_stopping = true;
        ::pthread_kill(m_thread, m_wakeSignal);
        ::pthread_join(m_thread, nullptr);
        ::sigaction(SIGRTMIN, &m_previousHandOver, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }

private:
    /// The thread starts with the mask of its creator, every signal that it waits for blocked; the creator keeps
    /// only the watched ones blocked.
    bool Start() {
        ::pthread_sigmask(SIG_BLOCK, &m_waited, &m_previousMask);
        const bool started = ::pthread_create(&m_thread, nullptr, Run, this) == 0;
        sigset_t ownerMask = m_previousMask;
        if (started)
            ::sigorset(&ownerMask, &m_previousMask, &m_signals);
        ::pthread_sigmask(SIG_SETMASK, &ownerMask, nullptr);
        return started;
    }

    static void* Run(void* self) {
        const auto& watcher = *static_cast<const Watcher*>(self);
        int signal = 0;
        while (::sigwait(&watcher.m_waited, &signal) == 0) {
            if (::sigismember(&watcher.m_signals, signal) != 1)
                ::pthread_kill(watcher.m_owner, signal);
            else if (watcher.m_stopping)
                break;
            else
                watcher.Dispatch(signal);
        }
        return nullptr;
    }

    void Dispatch(int signal) const {
        for (const Watched& watched : kWatched) {
            if (watched.signal == signal && (!m_handler(watched.event) || watched.event == ConsoleEvent::Close))
                EndTheProcess(signal);
        }
    }

    /// The thread that set the handler writes the results: it ends the process itself, so that no write of its
    /// lands in a file after that file was discarded, as one emptied here while it goes on would be.
    [[noreturn]] void EndTheProcess(int signal) const {
        g_endingSignal = signal;
        if (::pthread_kill(m_owner, SIGRTMIN) == 0)
            PauseMilliseconds(kHandOverMilliseconds);
        DieOfSignal(signal);
    }

    ConsoleHandler m_handler;
    pthread_t m_owner;
    struct sigaction m_previousHandOver {};
    sigset_t m_signals{};  ///< Those of kWatched that the handler gets.
    sigset_t m_waited{};   ///< Those and kPassedOn, which go on to the thread that set the handler.
    sigset_t m_previousMask{};
    int m_wakeSignal = 0;
    pthread_t m_thread{};
    std::atomic<bool> m_stopping{false};
};

// Not a holder: a process that exits with its handler set must not wait for the thread.
Watcher* g_watcher = nullptr;

}  // namespace

void SetConsoleHandler(ConsoleHandler handler) {
    delete g_watcher;
    g_watcher = nullptr;
    if (handler)
        g_watcher = new Watcher(handler);
}

void IgnoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform

#include "platform/console_events.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "platform/crash.h"
#include "platform/ending_signals.h"

namespace platform {
namespace {

struct Watched {
    int signal;
    ConsoleEvent event;
};

constexpr Watched kWatched[] = {
    {SIGINT, ConsoleEvent::Interrupt}, {SIGQUIT, ConsoleEvent::Break}, {SIGHUP, ConsoleEvent::Close}};

bool IsIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN;
}

/// How long the watcher waits for the thread that set the handler to end the process, before it ends it itself.
constexpr int kHandOverMilliseconds = 1000;

/// The signal that ends the process, for the thread that set the handler; 0 while none does.
std::atomic<int> g_endingSignal{0};

/// Set by another thread that ends the process itself; the writer then stops for good, and says so.
std::atomic<bool> g_writerToStop{false};
std::atomic<bool> g_writerStopped{false};

/// What the hand-over signal did before the watcher took it: the crash path's handler, as a run has it.
struct sigaction g_previousHandOver {};

/// The hand-over signal sent from outside, as `kill -RTMIN` does, ends the run as every other real-time signal does:
/// on the thread that set the handler, by what the signal did before the watcher took it.
void EndAsBefore(int handOver, siginfo_t* info, void* context) {
    if (PassToTheWriter(handOver))
        return;
    if ((g_previousHandOver.sa_flags & SA_SIGINFO) != 0 && g_previousHandOver.sa_sigaction)
        g_previousHandOver.sa_sigaction(handOver, info, context);
    else if (g_previousHandOver.sa_handler == SIG_DFL)
        DieOfSignal(handOver);
    else if (g_previousHandOver.sa_handler != SIG_IGN)
        g_previousHandOver.sa_handler(handOver);
}

void EndTheProcessHere(int handOver, siginfo_t* info, void* context) {
    if (const int signal = g_endingSignal.load())
        DieOfSignal(signal);
    // Each hand-over sets one of these before it is sent: without them, the signal came from outside.
    if (!g_writerToStop) {
        EndAsBefore(handOver, info, context);
        return;
    }
    g_writerStopped = true;
    for (;;)
        PauseMilliseconds(kHandOverMilliseconds);
}

/// The thread that set the handler, once the watcher runs.
pthread_t g_writer{};
std::atomic<bool> g_hasWriter{false};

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
        // The other signals that end the run, which the crash path takes (crash.cpp), so that their handler never
        // discards the result on this thread while the writer goes on. Not those of a fault: the kernel would take a
        // blocked one that a fault of this thread raises by its default action, and end the process without any
        // clean-up. The handler passes one of those that comes from outside on to the writer (PassToTheWriter).
        m_waited = m_signals;
        AddSignalsFromOutside(m_waited);
        ::sigdelset(&m_waited, SIGRTMIN);
        struct sigaction handOver {};
        handOver.sa_sigaction = EndTheProcessHere;
        // One that is passed on to the writer then interrupts no system call of this thread.
        handOver.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigaction(SIGRTMIN, &handOver, &m_previousHandOver);
        g_previousHandOver = m_previousHandOver;
        // At the limit of processes the tool still runs, and these signals end it.
        if (!Start()) {
            m_wakeSignal = 0;
            ::sigaction(SIGRTMIN, &m_previousHandOver, nullptr);
            return;
        }
        g_writer = m_owner;
        g_hasWriter = true;
    }

    /// Those that the handler gets, and the hand-over.
    void AddTaken(sigset_t& set) const {
        if (m_wakeSignal == 0)
            return;
        ::sigorset(&set, &set, &m_signals);
        ::sigaddset(&set, SIGRTMIN);
    }

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    ~Watcher() {
        if (m_wakeSignal == 0)
            return;
        g_hasWriter = false;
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
    sigset_t m_waited{};   ///< Those and the crash path's from outside, which go on to the thread that set the handler.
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

void AddConsoleSignals(sigset_t& set) {
    if (g_watcher)
        g_watcher->AddTaken(set);
}

bool PassToTheWriter(int signal) {
    if (!g_hasWriter || ::pthread_equal(::pthread_self(), g_writer))
        return false;
    return ::pthread_kill(g_writer, signal) == 0;
}

void StopTheWriter() {
    if (!g_hasWriter || ::pthread_equal(::pthread_self(), g_writer) || g_writerToStop.exchange(true))
        return;
    if (::pthread_kill(g_writer, SIGRTMIN) != 0)
        return;
    for (int waited = 0; !g_writerStopped && waited < kHandOverMilliseconds; ++waited)
        PauseMilliseconds(1);
}

void IgnoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform

#pragma once

namespace platform {

enum class ConsoleEvent {
    Interrupt = 0,  ///< SIGINT
    Break = 1,      ///< SIGQUIT
    Close = 2,      ///< SIGHUP
};

/// True when it has dealt with the event. Otherwise, and always after Close, the signal then ends the process.
using ConsoleHandler = bool (*)(ConsoleEvent event);

/// Hands the three signals to `handler`, which runs on a thread of its own and may do anything; null gives them
/// back. A signal that the process was started ignoring, as under nohup, stays ignored.
/// Call it from the main thread, before any other thread is started. That thread ends the process when one of the
/// signals does, so that nothing it was writing goes on after the unfinished file is discarded; while a handler is
/// set, SIGRTMIN is taken for that. The signals that the crash path takes (InstallCrashHandlers), SIGTERM, SIGXCPU
/// and SIGUSR1 among them, are handled on that thread too when they come from outside: the handler's thread blocks
/// those that no fault raises and passes on any that reach it, and the crash path passes on one of a fault's kind
/// that was sent, so that a fault of the handler's thread itself is still handled there.
void SetConsoleHandler(ConsoleHandler handler);

/// From now on a write to a closed pipe or socket, or beyond the limit of a file's size, fails instead of ending
/// the process.
void IgnoreWriteSignals();

}  // namespace platform

#pragma once

#include <csignal>

/// What the crash path (crash.cpp) and the console watcher (console_events.cpp) tell each other of the signals that
/// end a run.
namespace platform {

/// Adds the signals that the crash handlers took and that no fault raises: SIGTERM, SIGXCPU, SIGABRT, SIGUSR1, the
/// real-time ones and the rest that end the run as SIGTERM does. The watcher's thread blocks them and passes them on.
void AddSignalsFromOutside(sigset_t& set);

/// Adds, while a console handler is set, the signals that the watcher takes and its hand-over, SIGRTMIN.
void AddConsoleSignals(sigset_t& set);

/// While a console handler is set and this is not the thread that set it, which writes the results: sends `signal`
/// to that thread and is true. For a signal of a fault's kind that came from outside, which no thread blocks.
/// Async-signal-safe.
bool PassToTheWriter(int signal);

/// While a console handler is set and this is not the thread that set it: has that thread stop where it is, in a
/// handler of the hand-over, and waits a while for it, so that no write of its lands in a file that this thread
/// discards before it ends the process. Async-signal-safe.
void StopTheWriter();

}  // namespace platform

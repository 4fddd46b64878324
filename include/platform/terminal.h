#pragma once

#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace platform {

/// Keeps the controlling terminal from showing what is typed, until restored or destroyed. One at a time.
class HiddenInput {
public:
    HiddenInput() = default;
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() { Restore(); }

    /// Fails when the process has no terminal.
    ErrorCode Hide();
    ErrorCode Restore();

private:
    Descriptor m_terminal;
};

/// False only when the process has no controlling terminal (cron, a service, `setsid`), which HiddenInput needs.
bool HasTerminal();

/// Undoes a HiddenInput on a path that ends the process. Async-signal-safe.
void RestoreTerminal();

/// Reads one line of standard input, without its line end, and not a byte beyond it. Gives up with
/// kOperationAborted once `interrupted` answers true.
ErrorCode ReadInputLine(std::string& line, bool (*interrupted)());

/// Opens /dev/null for each standard stream that is closed. Otherwise the next file or socket would take its
/// number, and receive the messages meant for the user.
void ReserveStandardStreams();

/// The descriptor of standard output, for what must name it (HoldUnfinishedLine).
inline constexpr int kStandardOutput = 1;

/// Unbuffered.
ErrorCode WriteOutput(std::string_view bytes);

/// To standard error, unbuffered.
ErrorCode WriteErrorOutput(std::string_view bytes);

/// A failure line, to standard output and, when standard output does not take it (it is full, or a pipe whose reader
/// has gone), to standard error as well: the reason of a failed run is told somewhere.
ErrorCode WriteFailureOutput(std::string_view bytes);

}  // namespace platform

#pragma once

#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace platform {

/// Keeps the terminal that standard input reads from, from showing what is typed, until restored or destroyed. One at
/// a time.
class HiddenInput {
public:
    HiddenInput() = default;
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() { Restore(); }

    /// Switches the echo off where standard input is a terminal. Anything else (a file, a pipe, /dev/null) shows
    /// nothing anyway and is left as it is: a run without a terminal reads its answer from there.
    ErrorCode Hide();
    ErrorCode Restore();

private:
    Descriptor m_terminal;
};

/// True when standard input is a terminal, whose echo HiddenInput switches off.
bool InputIsTerminal();

/// True when the descriptor `fd` is open on a terminal.
bool IsTerminal(int fd);

/// Writes to the terminal that standard input reads, where whoever types the answer looks: to standard output or
/// standard error where one of them is that terminal, else to the terminal itself, opened by its name. Never into a
/// stream that was sent elsewhere ("> out.txt"). Writes nothing where standard input is no terminal.
ErrorCode WriteToInputTerminal(std::string_view bytes);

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

/// Keeps WriteOutput, WriteErrorOutput and WriteFailureOutput from writing to standard output (1) or standard error
/// (2) from now on: for a run that found the stream on a file that it must not write into. Their writes then succeed
/// without writing. Touches the whole process; call it while the process has one thread.
void LeaveStreamUnwritten(int fd);

/// Unbuffered.
ErrorCode WriteOutput(std::string_view bytes);

/// To standard error, unbuffered.
ErrorCode WriteErrorOutput(std::string_view bytes);

/// A failure line, to standard output and, when standard output does not take it (it is full, or a pipe whose reader
/// has gone) or was closed when the process started (`>&-`, so that the line went to the /dev/null put in its place),
/// to standard error as well: the reason of a failed run is told somewhere.
ErrorCode WriteFailureOutput(std::string_view bytes);

}  // namespace platform

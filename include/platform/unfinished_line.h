#pragma once

#include <cstddef>
#include <string_view>

/// The beginning of a log line that a file gets only once the line is whole (the message log holds it back, so that
/// the lines of runs sharing the file never splice). A signal or a crash that ends the process meanwhile still leaves
/// it in the file, where it tells how far the run came: ExitNow and DieOfSignal write it (platform/crash.h), ended
/// with a line break, so that a run that appends to the file later starts its first line on a line of its own.
namespace platform {

/// Room for the beginning of a line and its line break; of a longer one, as much as fits is written.
inline constexpr size_t kUnfinishedLineCapacity = 4096;

/// Makes `bytes` the unfinished line of the log written at descriptor `fd`, in place of the one before; empty bytes
/// leave none. The descriptor stays open while bytes stand: leave none before closing it. One log in a process;
/// REQUIRES: the caller's calls never overlap. False once a path that ends the process has taken the line: it is
/// in the file, or about to be, and the process is ending, so the caller writes nothing more to that descriptor.
bool HoldUnfinishedLine(int fd, std::string_view bytes);

/// Writes the unfinished line, if there is one, once, with write(2) alone. Async-signal-safe, from any thread.
void WriteUnfinishedLine() noexcept;

}  // namespace platform

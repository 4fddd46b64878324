#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "std/base/object.h"

/// The log of a tool's messages to its user.
namespace ZQUT {

/// Any thread may write.
class IZqUtLog : public ZQSTD::ZQBase {
public:
    /// Adds no line end.
    virtual void Write(const wchar_t* text, bool bError) = 0;

    /// For logs that show progress; the file log does not.
    virtual void SetProgress(int percent) = 0;

    /// The regular file or pipe that the lines go to, the log file's or standard output's; none for a terminal or
    /// another device.
    virtual std::optional<platform::FileId> LinesFile() const = 0;
};

/// A log that appends to `path`. It goes to standard output when the path is null or empty, or cannot be opened.
/// A message that the file does not take goes to standard error, and so does every failure line after it; so does a
/// failure line that standard output does not take. Anything but a terminal, be it the log file or standard output,
/// which other runs may share (a file, a pipe, a named pipe), gets each line once it is whole, in one write, and what
/// is left of a line when the log goes or a signal or a crash ends the process; a terminal shows the beginning of a
/// line while its work runs. The process has one such log at a time.
ZQSTD::CAutoPtr<IZqUtLog> CreateZqUtLogFile(const wchar_t* path);

/// Makes `log`, which may be null, the process's log.
void SetLog(IZqUtLog* log);

/// The process's log's LinesFile; none without a log.
std::optional<platform::FileId> LinesFile();

/// Traces the text and writes it to the process's log, if there is one.
void LogMessage(const std::wstring& text, bool bError = false);

}  // namespace ZQUT

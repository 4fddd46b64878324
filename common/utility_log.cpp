#include "common/utility_log.h"

#include <mutex>
#include <optional>

#include "platform/log_file.h"
#include "platform/terminal.h"
#include "platform/unfinished_line.h"
#include "platform/write_check.h"
#include "std/base/immortal.h"
#include "std/conv/conv.h"
#include "std/io/file.h"
#include "std/io/path.h"
#include "std/trc/secrets.h"
#include "std/trc/trace.h"

namespace ZQUT {
namespace {

/// What stood at the log's name and was left as it stands, with the reason.
std::string WhatWasFound(const platform::FoundNode& found, platform::ErrorCode code) {
    const std::string node =
        std::string("a ") + platform::NameOf(found.what) + " of user " + std::to_string(found.owner);
    if (found.what == platform::NodeKind::Link)
        return "it is " + node + ", which is not followed";
    if (found.what == platform::NodeKind::File && found.links > 1)
        return "it is " + node + " with " + std::to_string(found.links) +
               " names, and a log is appended only to a file with one, so that no other name is written through it";
    if (found.what == platform::NodeKind::File && found.layable)
        return "it is " + node + " in a folder that others may write, where anyone could have laid it out";
    if (found.what == platform::NodeKind::File)
        return "it is " + node + " that cannot be appended to (" + ZQSTD::WideToAnsi(platform::ErrorText(code)) + ")";
    return "it is " + node + ", which a log is not written into";
}

/// Said once, on standard error, as the lines themselves then go to the console and could pass for a log's.
std::string WhyNotWritten(const std::string& path, platform::ErrorCode code,
                          const std::optional<platform::FoundNode>& found) {
    std::string why;
    if (found && found->what == platform::NodeKind::Folder)
        why = "it is a folder";
    else if (code == platform::kBrokenPipe)
        why = "it is a named pipe that nobody reads";
    else if (found)
        why = WhatWasFound(*found, code);
    else
        why = ZQSTD::WideToAnsi(platform::ErrorText(code));
    return "The log file '" + path + "' is not written: " + why + ". Its lines go to the console.";
}

/// Said once, when the file that was taking the lines first refuses one, as a full disk or /dev/full does.
std::string WhyNoLongerWritten(const std::string& path, platform::ErrorCode code) {
    return "The log file '" + path + "' stopped taking lines: " + ZQSTD::WideToAnsi(platform::ErrorText(code)) +
           ". The lines it does not take go to the console.";
}

class ZqUtLogFile : public IZqUtLog {
public:
    explicit ZqUtLogFile(const wchar_t* path) {
        if (!ZQSTD::IsEmpty(path))
            Open(ZQSTD_IO::NativePath(path));
        m_linesFile = platform::KeepingNodeOf(Target());
        m_wholeLines = !platform::IsTerminal(Target());
    }

    ZqUtLogFile(const ZqUtLogFile&) = delete;
    ZqUtLogFile& operator=(const ZqUtLogFile&) = delete;

    /// A run that ends in mid-line still leaves what it began. No ending signal writes it after this, nor once the
    /// file is closed.
    ~ZqUtLogFile() override {
        if (!m_wholeLines || !platform::HoldUnfinishedLine(Target(), {}) || m_openLine.empty())
            return;
        EndCutLine();
        Deliver(m_openLine, false);
    }

    /// A terminal shows the beginning of a line while its work runs. Anything else, which other runs may share (the
    /// log file or standard output, a file, a pipe or a named pipe that one reader reads), gets each line once it is
    /// whole, in one write, so that the lines of runs that overlap never splice; meanwhile the beginning waits where
    /// a signal or a crash that ends the run still writes it (platform::HoldUnfinishedLine).
    void Write(const wchar_t* text, bool bError) override {
        const std::string bytes = ZQSTD::WideToAnsi(ZQSTD::OrEmpty(text));
        const std::lock_guard lock(m_mutex);
        if (!m_wholeLines) {
            Deliver(bytes, bError);
            return;
        }
        // Before a beginning is held too, as an ending signal writes it as it stands.
        EndCutLine();
        m_openLine += bytes;
        const size_t end = m_openLine.rfind('\n');
        if (end == std::string::npos) {
            platform::HoldUnfinishedLine(Target(), m_openLine);
            return;
        }
        const std::string lines = m_openLine.substr(0, end + 1);
        m_openLine.erase(0, end + 1);
        // Taken back first, so that no ending signal writes the beginning again after the whole line. Once one has
        // written it, the run is ending, and nothing more goes after it.
        if (!platform::HoldUnfinishedLine(Target(), {}))
            return;
        Deliver(lines, bError);
        platform::HoldUnfinishedLine(Target(), m_openLine);
    }

    void SetProgress(int /*percent*/) override {}

    std::optional<platform::FileId> LinesFile() const override { return m_linesFile; }

private:
    void Open(const std::string& path) {
        m_path = path;
        platform::WriteOutcome outcome;
        const platform::ErrorCode code = platform::OpenLogFile(m_path, m_file, outcome);
        if (outcome.refused)
            ZQSTD::ThrowRefusedLink(*outcome.refused);
        if (code != platform::kSuccess)
            platform::WriteErrorOutput(WhyNotWritten(m_path, code, outcome.found) + "\n");
    }

    int Target() const { return m_file ? m_file.Get() : platform::kStandardOutput; }

    void Deliver(const std::string& bytes, bool bError) {
        if (m_file)
            WriteToFile(bytes, bError);
        else
            MayEndMidLine(bError ? platform::WriteFailureOutput(bytes) : platform::WriteOutput(bytes));
    }

    /// A file that other runs share may end in a line that a full disk cut, in an earlier run or in this one: it is
    /// ended before the next line, so that every line stays whole. It is looked at before the first line and after a
    /// write that failed, the only times that this run can find it so. REQUIRES: m_mutex.
    void EndCutLine() {
        if (!m_mayEndMidLine || !m_wholeLines)
            return;
        m_mayEndMidLine = false;
        if (!platform::EndsMidLine(Target()))
            return;
        constexpr std::string_view kLineEnd = "\n";
        MayEndMidLine(m_file ? m_file.WriteAll(kLineEnd.data(), kLineEnd.size()) : platform::WriteOutput(kLineEnd));
    }

    void MayEndMidLine(platform::ErrorCode written) {
        m_mayEndMidLine = m_mayEndMidLine || written != platform::kSuccess;
    }

    /// Once the file has lost a line, nobody may learn from it why the run failed: that line and every later
    /// failure line go to standard error too.
    void WriteToFile(const std::string& bytes, bool bError) {
        const platform::ErrorCode code = m_file.WriteAll(bytes.data(), bytes.size());
        const bool lost = code != platform::kSuccess;
        MayEndMidLine(code);
        if (lost && !m_hasLost)
            platform::WriteErrorOutput(WhyNoLongerWritten(m_path, code) + "\n");
        m_hasLost = m_hasLost || lost;
        if (lost || (bError && m_hasLost))
            platform::WriteErrorOutput(bytes);
    }

    std::mutex m_mutex;
    std::string m_path;
    platform::Descriptor m_file;
    std::optional<platform::FileId> m_linesFile;
    bool m_wholeLines = false;
    /// The beginning of a line that the lines' file or pipe gets once it is whole.
    std::string m_openLine;
    bool m_hasLost = false;
    /// The lines' file may end in a line without its end: set until it is looked at, and after a write that failed.
    bool m_mayEndMidLine = true;
};

struct ProcessLog {
    std::mutex mutex;
    ZQSTD::CAutoPtr<IZqUtLog> log;
};

ZQSTD::CAutoPtr<IZqUtLog> GetLog() {
    ProcessLog& process = ZQSTD::Immortal<ProcessLog>();
    const std::lock_guard lock(process.mutex);
    return process.log;
}

}  // namespace

ZQSTD::CAutoPtr<IZqUtLog> CreateZqUtLogFile(const wchar_t* path) {
    return ZQSTD::MakeObject<ZqUtLogFile>(path);
}

void SetLog(IZqUtLog* log) {
    ProcessLog& process = ZQSTD::Immortal<ProcessLog>();
    const std::lock_guard lock(process.mutex);
    process.log = log;
}

std::optional<platform::FileId> LinesFile() {
    const auto log = GetLog();
    return log ? log->LinesFile() : std::nullopt;
}

void LogMessage(const std::wstring& text, bool bError) {
    ZQSTD_TRACE(1, L"ZQUT", bError ? L"Error: %ls\n" : L"Info: %ls\n", text);
    if (const auto log = GetLog())
        log->Write(ZQSTD::WithoutTypedSecrets(text).c_str(), bError);
}

}  // namespace ZQUT

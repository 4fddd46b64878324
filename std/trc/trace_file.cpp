#include "std/trc/trace_file.h"

#include <algorithm>
#include <optional>

#include "platform/log_file.h"
#include "platform/terminal.h"
#include "std/conv/conv.h"
#include "std/trc/trace_text.h"

namespace ZQSTD::details {
namespace {

constexpr size_t kBufferSize = 8192;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The place of the 1 or 2 in "name.part1.log", or npos.
size_t FindPartNumber(std::wstring_view path) {
    const std::wstring_view stem = path.substr(0, path.rfind(L'.'));
    return stem.ends_with(L".part1") || stem.ends_with(L".part2") ? stem.size() - 1 : std::wstring_view::npos;
}

/// Which group or others may do with a file, by its mode; empty for neither.
const wchar_t* OpenToOthers(uint32_t permissions) {
    const bool read = (permissions & 044) != 0;
    const bool write = (permissions & 022) != 0;
    if (read && write)
        return L", which group or others may read and write";
    if (read)
        return L", which group or others may read";
    return write ? L", which group or others may write" : L"";
}

/// Why the trace did not go into what `found` tells of.
std::wstring WhyNotAtTheName(const platform::ForeignFile& found, const TraceFile::KeptApart& keptApart) {
    const platform::FoundNode& node = found.node;
    if (found.keptApart)
        return Format(L"another output reaches it, %ls", keptApart.names.at(*found.keptApart));
    if (found.refused)
        return Format(L"it leads through the link '%hs' of user %u, which is not followed", node.path, node.owner);
    return Format(L"it is a %hs of user %u with mode %03o and %u name(s)%ls", platform::NameOf(node.what), node.owner,
                  node.permissions, node.links,
                  node.what == platform::NodeKind::File ? OpenToOthers(node.permissions) : L"");
}

}  // namespace

TraceFile::TraceFile(std::wstring path, Opening opening, bool flushEachLine, std::wstring besideBecause,
                     KeptApart keptApart)
    : m_path(std::move(path)),
      m_flushEachLine(flushEachLine),
      m_besideBecause(std::move(besideBecause)),
      m_keptApart(std::move(keptApart)) {
    std::replace(m_path.begin(), m_path.end(), L'\\', L'/');
    Open(opening);
}

bool TraceFile::HasTwin() const {
    return FindPartNumber(m_path) != std::wstring_view::npos;
}

void TraceFile::WriteRecord(std::span<const std::wstring> lines) {
    if (!m_file || m_cut)
        return;
    for (const std::wstring& line : lines)
        Append(line);
    if (m_flushEachLine || m_pending.size() >= kBufferSize)
        Flush();
    if (m_sizeLimit != 0 && m_size > m_sizeLimit) {
        Close();
        wchar_t& number = m_path[FindPartNumber(m_path)];
        number = number == L'1' ? L'2' : L'1';
        Open(Opening::Replace);
    }
}

void TraceFile::Flush() {
    if (m_pending.empty() || m_cut)
        return;
    const platform::ErrorCode code = m_file.WriteAll(m_pending.data(), m_pending.size());
    m_pending.clear();
    if (code != platform::kSuccess)
        TellThatItIsCut(code);
}

/// Whoever sends the trace must know that its end is missing: the run may well succeed.
void TraceFile::TellThatItIsCut(platform::ErrorCode code) {
    m_cut = true;
    platform::WriteErrorOutput("The trace file '" + WideToAnsi(m_path) + "' stopped taking lines: " +
                               WideToAnsi(platform::ErrorText(code)) + ". The trace ends there.\n");
}

void TraceFile::Open(Opening opening) {
    const std::string path = WideToAnsi(m_path);
    if (opening == Opening::Beside) {
        OpenBeside(path);
        return;
    }
    std::optional<platform::ForeignFile> found;
    // A file that this run makes has its mark before any other run that starts on it can find it empty.
    const platform::ErrorCode code = platform::OpenPrivateLogFile(
        path, opening == Opening::Append ? platform::PrivateLogStart::Append : platform::PrivateLogStart::Replace,
        kByteOrderMark, m_keptApart.files, m_file, found);
    if (!m_file) {
        TellThatThereIsNone(path, code, found);
        return;
    }
    if (found) {
        BeginBeside(path, found->newPath, WhyNotAtTheName(*found, m_keptApart));
        return;
    }
    m_size = platform::LogFileSize(m_file);
    // One that was there empty, or that this run emptied, gets it with the first lines.
    if (m_size == 0) {
        m_pending = kByteOrderMark;
        m_size = kByteOrderMark.size();
    } else if (platform::EndsMidLine(m_file.Get(), kByteOrderMark)) {
        // A full disk cut the last line of an earlier run: it is ended, so that the trace's lines stay whole.
        m_pending = "\n";
        ++m_size;
    }
    for (const std::wstring& line : OpeningLines())
        Append(line);
    Flush();
}

/// The name is another output's file, which the run must leave as it stands: the trace goes to a new file of its own.
void TraceFile::OpenBeside(const std::string& path) {
    platform::File opened;
    std::string newPath;
    if (const platform::ErrorCode code = platform::CreateBeside(path, platform::WriteStart::Append, opened, newPath)) {
        platform::WriteErrorOutput(
            WideToAnsi(Format(L"The trace file '%hs' was not written to: %ls. No file can "
                              L"be made beside it (%ls); there is no trace.\n",
                              path, m_besideBecause, platform::ErrorText(code))));
        return;
    }
    m_file = std::move(opened);
    m_path = AnsiToWide(newPath);
    BeginBeside(path, newPath, m_besideBecause);
}

/// The trace is in `newPath`, a new file beside `path`, because of `why`. Its first line says so, before the
/// environment, so that whoever finds the file knows at once where it came from; and standard error says so, so that
/// whoever looks for the trace at its name learns where it is.
void TraceFile::BeginBeside(const std::string& path, const std::string& newPath, const std::wstring& why) {
    const std::wstring text =
        Format(L"The trace file '%hs' was not written to: %ls. It is left as it stands, and the trace goes to '%hs'",
               path, why, newPath);
    m_pending = kByteOrderMark;
    m_size = kByteOrderMark.size();
    for (const std::wstring& line : MessageLines(1, L"ZQSTD", L"%ls", MakeTraceArgs(text)))
        Append(line);
    for (const std::wstring& line : OpeningLines())
        Append(line);
    Flush();
    platform::WriteErrorOutput(WideToAnsi(text) + ".\n");
}

/// A run that asked for a trace is not left without one unsaid.
void TraceFile::TellThatThereIsNone(const std::string& path, platform::ErrorCode code,
                                    const std::optional<platform::ForeignFile>& found) const {
    using Why = platform::RefusedLink::Why;
    std::string text = "The trace file '" + path + "' cannot be written";
    if (path.ends_with('/')) {
        text += ": a name that ends in '/' names a folder, not a file";
    } else if (found && found->refused && found->refused->why == Why::NotPassedToUs) {
        text += ": descriptor " + std::to_string(found->refused->descriptor) +
                ", which it leads to, was not open when the program started";
    } else if (found && found->refused && found->refused->why == Why::OthersProcess) {
        text += ": it leads to '" + found->refused->path + "', a descriptor of another process";
    } else if (found && found->refused) {
        text += ": it leads through the link '" + found->refused->path + "' of user " +
                std::to_string(found->refused->owner) + ", which is not followed";
    } else if (found && found->descriptor) {
        // The caller's open file is all there is: no name beside it to make a file of the trace's own at.
        text =
            WideToAnsi(Format(L"The trace file '%hs' was not written to: %ls, and descriptor %d, which it leads "
                              L"to, has no folder to make a file beside it in",
                              path, WhyNotAtTheName(*found, m_keptApart), *found->descriptor));
    } else {
        text += " (" + WideToAnsi(platform::ErrorText(code)) + ")";
    }
    platform::WriteErrorOutput(text + "; there is no trace.\n");
}

void TraceFile::Close() {
    if (!m_file)
        return;
    if (!m_cut) {
        Append(ClosingLine());
        Flush();
    }
    // Some file systems report a lost write only here.
    if (const platform::ErrorCode code = m_file.Close(); code != platform::kSuccess && !m_cut)
        TellThatItIsCut(code);
}

void TraceFile::Append(std::wstring_view line) {
    const std::string bytes = WideToUtf8(line) + '\n';
    m_pending += bytes;
    m_size += bytes.size();
}

}  // namespace ZQSTD::details

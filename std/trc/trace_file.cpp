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

}  // namespace

TraceFile::TraceFile(std::wstring path, Opening opening, bool flushEachLine, std::wstring besideBecause)
    : m_path(std::move(path)), m_flushEachLine(flushEachLine), m_besideBecause(std::move(besideBecause)) {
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
        if (const platform::ErrorCode code = OpenBeside(path); code != platform::kSuccess)
            platform::WriteErrorOutput(
                WideToAnsi(Format(L"The trace file '%hs' was not written to: %ls. No file can "
                                  L"be made beside it (%ls); there is no trace.\n",
                                  path, m_besideBecause, platform::ErrorText(code))));
        return;
    }
    std::optional<platform::ForeignFile> found;
    // A file that this run makes has its mark before any other run that starts on it can find it empty.
    const platform::ErrorCode code = platform::OpenPrivateLogFile(
        path, opening == Opening::Append ? platform::PrivateLogStart::Append : platform::PrivateLogStart::Replace,
        kByteOrderMark, m_file, found);
    if (!m_file) {
        TellThatThereIsNone(path, code, found);
        return;
    }
    m_size = platform::LogFileSize(m_file);
    // One that was there empty, or that this run emptied, or one beside the name, gets it with the first lines.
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
    if (found)
        TellWhatWasFound(path, *found);
    Flush();
}

/// The name is another output's file, which the run must leave as it stands: the trace goes to a new file of its own,
/// whose first lines say why, so that whoever finds it knows where it came from and whoever looks at the name finds
/// it untouched.
platform::ErrorCode TraceFile::OpenBeside(const std::string& path) {
    platform::File opened;
    std::string newPath;
    const platform::ErrorCode code = platform::CreateBeside(path, platform::WriteStart::Append, opened, newPath);
    if (code != platform::kSuccess)
        return code;
    m_file = std::move(opened);
    m_pending = kByteOrderMark;
    m_size = kByteOrderMark.size();
    for (const std::wstring& line : OpeningLines())
        Append(line);
    const std::wstring text = Format(
        L"The trace file '%hs' was not written to: %ls. It is left as it stands, and the "
        L"trace goes to '%hs'",
        path, m_besideBecause, newPath);
    for (const std::wstring& line : MessageLines(1, L"ZQSTD", L"%ls", MakeTraceArgs(text)))
        Append(line);
    m_path = AnsiToWide(newPath);
    Flush();
    return platform::kSuccess;
}

/// What stood at the trace's name is left unwritten, and whoever reads the trace learns why.
void TraceFile::TellWhatWasFound(const std::string& path, const platform::ForeignFile& found) {
    const platform::FoundNode& node = found.node;
    std::wstring text =
        found.refused
            ? Format(
                  L"The trace file '%hs' was not written to: it leads through the link '%hs' of user %u, which is "
                  L"not followed",
                  path, node.path, node.owner)
            : Format(L"The trace file '%hs' of user %u, a %hs with mode %03o and %u name(s), was not written to", path,
                     node.owner, platform::NameOf(node.what), node.permissions, node.links);
    text += Format(L" and is left as it stands: the trace goes to '%hs'", found.newPath);
    for (const std::wstring& line : MessageLines(1, L"ZQSTD", L"%ls", MakeTraceArgs(text)))
        Append(line);
}

/// A run that asked for a trace is not left without one unsaid.
void TraceFile::TellThatThereIsNone(const std::string& path, platform::ErrorCode code,
                                    const std::optional<platform::ForeignFile>& found) {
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

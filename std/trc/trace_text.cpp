/*
 * Builds the text of a trace as vectors of lines and leaves the writing to the caller. A message
 * is formatted, filtered for secrets, cut, flattened and then split behind a repeated prefix. The
 * opening lines are collected through a stream callback instead, and the opening and closing
 * banners share one layout. TraceFile puts the opening lines in when it opens a file and the
 * closing line in when it closes one.
 */
#include "std/trc/trace_text.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/process.h"
#include "std/base/os_version.h"
#include "std/conv/conv.h"
#include "std/trc/secrets.h"
#include "std/trc/trace_stream.h"

namespace ZQSTD::details {
namespace {

// Counts the prefix too, so the text gets only what the prefix leaves.
constexpr size_t kLongestLine = 4095;
constexpr size_t kLongestMessage = 499'999;
constexpr size_t kLongestModule = 255;

platform::LocalTime LocalTimeAt(int64_t unixMs) {
    return platform::ToLocalTime(unixMs / 1000).value_or(platform::LocalTime{});
}

// The clock is read once, so the milliseconds belong to the same second as the rest: 61007 ms ends
// in second 1 and ".007".
std::wstring Timestamp() {
    const int64_t now = platform::UnixMilliseconds();
    const platform::LocalTime time = LocalTimeAt(now);
    return Format(L"%02u.%02u.%04u %02u:%02u:%02u.%03u", time.day, time.month, time.year, time.hour, time.minute,
                  time.second, now % 1000);
}

std::wstring Banner(const std::wstring& text) {
    const uint32_t pid = platform::ProcessId();
    return Format(
        L"================================= Trace Log File. Pid=%u (0x%X). %ls. =================================", pid,
        pid, text);
}

std::wstring SystemLine() {
    const OsVersion& os = GetOsVersion();
    // A build of 0 picks the shorter format, which leaves the third argument unused.
    const std::wstring version = Format(os.build != 0 ? L"%u.%u, %u" : L"%u.%u", os.major, os.minor, os.build);
    const platform::LocalTime time = LocalTimeAt(platform::UnixMilliseconds());
    return Format(L"System: '%ls', Version: '%ls', Locale: '%ls', Timezone (%ls): %lf, CurrentDir:'%ls'\n\n", L"Linux",
                  version, platform::LocaleName(), time.daylightSaving ? L"DST" : L"standard time",
                  time.utcOffsetSeconds / 3600.0, platform::CurrentDirectory());
}

// A failure to format becomes text of the message itself, so a bad trace call does not throw a
// std::exception from the formatting into the code being traced.
void AppendMessage(std::wstring& text, const wchar_t* format, TraceArgList args) try {
    AppendFormatted(text, format, args, LineBreaks::Fold);
} catch (const TraceError& error) {
    text += Format(L"%hs; Format string: '%ls'; %hs@%d\n", error.what(), format, error.file, error.line);
} catch (const std::exception&) {
    text += L"<tracing error>\n";
}

}  // namespace

TraceLines MessageLines(int level, const wchar_t* module, const wchar_t* format, TraceArgList args) {
    // Capping the module name keeps the prefix far below kLongestLine; otherwise the unsigned
    // subtractions below could wrap.
    const std::wstring prefix =
        Format(L"%ls %08X.%08X L%d %6ls: ", Timestamp(), platform::ProcessId(), platform::ThreadId(), level,
               std::wstring_view(module).substr(0, kLongestModule));
    std::wstring text;
    AppendMessage(text, format, args);
    // Filters the whole message before the cut and the split, as a secret broken across two lines
    // could go unrecognised.
    text = WithoutTypedSecrets(text);
    text.resize(std::min(text.size(), kLongestMessage - prefix.size()));
    std::replace_if(
        text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');

    const size_t room = kLongestLine - prefix.size();
    TraceLines lines;
    // The test for 0 gives an empty message its one line. With a prefix of 50, room is 4045, so
    // 5000 characters make lines of 4045 and 955, each behind the prefix.
    for (size_t at = 0; at == 0 || at < text.size(); at += room)
        lines.push_back(prefix + text.substr(at, room));
    return lines;
}

TraceLines OpeningLines() {
    TraceLines lines;
    // The callback holds a reference to lines, which therefore has to be declared before the
    // stream and outlive it.
    ZQSTDTRC::basic_tracestream stream([&](int, const wchar_t*, const std::wstring& line) { lines.push_back(line); });
    stream << Banner(Format(L"Version - %ls. Started %ls", GetBuildVersion(), Timestamp())) << L'\n';
    stream << SystemLine() << L"Environment:\n";
    for (const std::string& entry : platform::EnvironmentEntries())
        stream << MaskedEnvironmentEntry(AnsiToWide(entry)) << L'\n';
    // Whoever reads the trace of a run that reached an unexpected server learns what the caller had set; a value may
    // hold a secret, as a service file's name may tell more than it should, so only the names are shown.
    const std::vector<std::string> removed = platform::RemovedEnvironmentVariables();
    if (!removed.empty()) {
        std::string names;
        for (const std::string& name : removed)
            names += (names.empty() ? "" : ", ") + name;
        stream << L"Removed from the environment before connecting, so that only the connection data choose the "
                  L"server: "
               << AnsiToWide(names) << L'\n';
    }
    return lines;
}

std::wstring ClosingLine() {
    return Banner(L"Closed - " + Timestamp());
}

}  // namespace ZQSTD::details

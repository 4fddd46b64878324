/*
 * Keeps the instance suffix, which separates the folders and registry keys of instances and also
 * encodes the cluster and hosted modes. InitLlSuffix takes it from the command line or, failing
 * that, the environment; if both are silent, GetLlSuffix falls back to a marker file beside the
 * program. The cluster and hosted modes are derived from the suffix at each call, so SetLlSuffix
 * changes them at once. The shared strings are touched only under the global lock.
 */
#include "std/startup/suffix.h"

#include <algorithm>
#include <optional>

#include "std/conf/line_reader.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/file_info.h"
#include "std/io/path.h"
#include "std/startup/program_path.h"
#include "std/startup/trace_modules.h"
#include "std/strings/strings.h"
#include "std/thr/critical_section.h"
#include "std/time/scope_timer.h"

namespace ZQSTD {
namespace {

constexpr size_t kMaxMarkerLength = 255;
constexpr const wchar_t* kNewSuffixFormat = L"%hs: szwNewSuffix='%ls'";

struct HostedPrefix {
    std::wstring_view prefix;
    HostedMode mode;
};

constexpr HostedPrefix kHostedPrefixes[] = {
    {L"hostedinst", HostedMode_Instance},
    {L"hostedgfh0", HostedMode_Gfh},
    {L"hostedtrial", HostedMode_Trial},
};

// All under the global lock.
std::wstring g_suffix;
// Set by "nostp". It makes an empty g_suffix final, where otherwise the marker file would be
// consulted.
bool g_explicitlyEmpty = false;
// No value means the file has not been tried; an empty string means it gave no suffix.
std::optional<std::wstring> g_markerSuffix;

std::wstring ReadMarkerFile() {
    const std::wstring path = PathAppend(GetExeDirectory(), L".stpsuffix");
    if (!ZQSTD_IfExists3(path.c_str(), true))
        return {};
    CAutoPtr<TextFileLineReader> reader;
    ZQSTD_CreateTextFileLineReader(path.c_str(), true, reader.Out());
    std::wstring markerSuffix;
    reader->ReadLine(markerSuffix);
    // For site1 followed by a carriage return the last kept index is 4, so the length becomes 5. A
    // line of such characters alone gives npos + 1, which is 0, and ends up empty.
    markerSuffix.resize(std::min(markerSuffix.find_last_not_of(L"\t\n\r\f\v") + 1, kMaxMarkerLength));
    ZQSTD_CHECK(IsValidLlSuffix(markerSuffix), markerSuffix);
    return markerSuffix;
}

void SetSuffixOfScope(const wchar_t* suffix) {
    ZQSTD_TRACE(1, kSuffixModule, kNewSuffixFormat, "ZQSTD::SetLlSuffixForThread", suffix);
    SetLlSuffix(suffix);
}

}  // namespace

std::wstring GetLlSuffixFromCmdLine(wchar_t** argv) {
    for (int i = 1; argv && argv[0] && argv[i]; ++i) {
        if (std::wstring_view(argv[i]) != L"--stp")
            continue;
        if (!IsEmpty(argv[i + 1]))
            return argv[i + 1];
        // The first --stp decides: without a value the search ends and the environment is asked.
        break;
    }
    return GetEnvString("ZQVTQG_ENV_SUFFIX");
}

void InitLlSuffix(wchar_t** argv) {
    std::wstring suffix = GetLlSuffixFromCmdLine(argv);
    // The word works from the environment variable as well. The lock ends with this block, before
    // SetLlSuffix takes it.
    if (suffix == L"nostp") {
        suffix.clear();
        const AutoCriticalSectionRaw lock(GlobalLock());
        g_explicitlyEmpty = true;
    }
    SetLlSuffix(suffix.c_str());
}

// The suffix becomes part of folder names and registry paths, so separators and control characters
// are refused. An empty one passes.
bool IsValidLlSuffix(std::wstring_view suffix) {
    return std::none_of(suffix.begin(), suffix.end(),
                        [](wchar_t c) { return c == L'/' || c == L'\\' || c < L' ' || (c >= 0x7F && c <= 0x9F); });
}

void SetLlSuffix(const wchar_t* szwNewSuffix) {
    constexpr const char* kName = "ZQSTD::SetLlSuffix";
    const ZQDBG::CDbgTimeMeasurer3 timer(kSuffixModule, kName, 1);
    const std::wstring_view suffix = OrEmpty(szwNewSuffix);
    ZQSTD_TRACE(1, kSuffixModule, kNewSuffixFormat, kName, suffix);
    // The entry function comes here before any error has a registered text.
    if (!IsValidLlSuffix(suffix))
        ZQSTD_THROW_TEXT(ErrBadParameter, L"Bad parameter \"%hs\"", "szwNewSuffix");
    // Taken after the check, so a refused suffix leaves the old one in place.
    const AutoCriticalSectionRaw lock(GlobalLock());
    g_suffix = suffix;
}

std::wstring GetLlSuffix() {
    {
        const AutoCriticalSectionRaw lock(GlobalLock());
        if (!g_suffix.empty() || g_explicitlyEmpty)
            return g_suffix;
    }
    return GetFileMarkerSuffix();
}

std::wstring GetFileMarkerSuffix() {
    {
        const AutoCriticalSectionRaw lock(GlobalLock());
        if (g_markerSuffix)
            return *g_markerSuffix;
    }
    constexpr const char* kName = "ZQSTD::GetFileMarkerSuffix";
    const ZQDBG::CDbgTimeMeasurer3 timer(kSuffixModule, kName, 1);
    std::wstring suffix;
    try {
        suffix = ReadMarkerFile();
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kSuffixModule);
    }
    ZQSTD_TRACE(1, kSuffixModule, L"%hs: file marker suffix ='%ls'", kName, suffix);
    // The file was read without the lock, so threads that arrive together may each read it. A
    // failed read is stored as empty and not tried again.
    const AutoCriticalSectionRaw lock(GlobalLock());
    g_markerSuffix = suffix;
    return suffix;
}

std::wstring GetLlSuffixDecorated() {
    const std::wstring suffix = GetLlSuffix();
    return suffix.empty() ? suffix : L'_' + suffix;
}

SetLlSuffixForThread::SetLlSuffixForThread() : m_saved(GetLlSuffix()) {
    SetSuffixOfScope(kZqFocSuffix);
}

SetLlSuffixForThread::~SetLlSuffixForThread() {
    SetSuffixOfScope(m_saved.c_str());
}

}  // namespace ZQSTD

bool ZQSTD_StIsCluster() {
    return ZQSTD_StGetClusterType() != ZQSTD::FocType_None;
}

ZQSTD::FocType ZQSTD_StGetClusterType() {
    const std::wstring suffix = ZQSTD::GetLlSuffix();
    // A prefix is enough here, while the other cluster type needs the whole suffix to match.
    if (suffix.starts_with(ZQSTD::kZqFocSuffix))
        return ZQSTD::FocType_ZqFoc;
    return suffix == ZQSTD::kMsFocSuffix ? ZQSTD::FocType_MsFoc : ZQSTD::FocType_None;
}

ZQSTD::HostedMode ZQSTD_StGetHostedMode() {
    const std::wstring suffix = ZQSTD::GetLlSuffix();
    // No prefix begins another, so their order does not matter; hostedtrial7 gives
    // HostedMode_Trial.
    for (const auto& [prefix, mode] : ZQSTD::kHostedPrefixes) {
        if (suffix.starts_with(prefix))
            return mode;
    }
    return ZQSTD::HostedMode_None;
}

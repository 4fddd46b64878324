#pragma once

#include <cstdint>
#include <string>

/// What a component is asked to trace: by the command line (when `bUseCmdLine` and `argv` is not null), else by its
/// "Debug" registry key, else by the environment. A null or empty product or version asks for nothing.
namespace ZQSTD {

struct TraceSettings {
    static constexpr int kNotGiven = -1;

    int level = 0;           ///< 1 to 7; 0 is no tracing.
    std::wstring file;       ///< Empty at level 0.
    uint64_t sizeLimit = 0;  ///< Bytes; 0 is no limit.
    int noFile = kNotGiven;
};

/// A failure is traced and asks for nothing.
TraceSettings GetTraceInfo(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion);

/// Its file and level. Both are left alone when no tracing is asked for.
void GetTraceSettings(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion,
                      std::wstring& file, int* pLevel);

/// The number after "-nofile", or TraceSettings::kNotGiven.
int GetCmdlineIfTraceNoFile(wchar_t** argv);

/// The environment's part of the default file name. Once it is not empty it stays.
std::wstring GetTraceSuffix();

/// Replaces the caller's crash-handling flags by those of "-df" and then by the registry's, where they are given.
void GetExcptFlags(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion, int* pFlags);

/// Traces for a scope, when the component's settings ask for it.
class ComponentTrace {
public:
    ComponentTrace(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion);
    /// By settings found once (GetTraceInfo), for a caller that looks at them first.
    explicit ComponentTrace(const TraceSettings& settings);
    /// By those settings, into a new owner-only file beside their file, which is another output's and is left as it
    /// stands (TraceInfo::StartTraceBeside); `why` says which output it is.
    ComponentTrace(const TraceSettings& settings, const std::wstring& why);
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;
    ~ComponentTrace();

private:
    int m_level = 0;
};

}  // namespace ZQSTD

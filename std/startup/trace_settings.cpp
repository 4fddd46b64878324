/*
 * Decides whether, how much and where to trace, and reads the crash flags. GetTraceInfo gathers
 * the settings from the command line, the Debug registry key and the environment; a ComponentTrace
 * starts tracing with them and stops it in its destructor. Level 0 means no tracing, and the file
 * is then not looked up. An exception while gathering is traced and leaves the default settings.
 */
#include "std/startup/trace_settings.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "std/base/module.h"
#include "std/base/runtime.h"
#include "std/conv/conv.h"
#include "std/crash/hooks.h"
#include "std/err/catch.h"
#include "std/io/path.h"
#include "std/startup/command_line.h"
#include "std/startup/product_paths.h"
#include "std/startup/program_path.h"
#include "std/startup/suffix.h"
#include "std/startup/trace_modules.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"
#include "std/trc/tracer.h"

namespace ZQSTD {
namespace {

constexpr int kHighestLevel = 7;
constexpr int kDiagnosticDumpLevel = 49966;
constexpr uint64_t kMegabyte = 1024 * 1024;
constexpr uint64_t kHighestSizeLimit = 100 * kMegabyte;

// Under the global lock.
std::wstring g_traceSuffix;

/// The number that starts the text; 0 when none does.
int LeadingNumber(const wchar_t* text, int base) {
    // Clamped, because long can be wider than int. With base 0 a prefix chooses the radix: 0x10
    // gives 16, and 12abc gives 12.
    return static_cast<int>(std::clamp<long>(std::wcstol(OrEmpty(text), nullptr, base), INT_MIN, INT_MAX));
}

int RegistryNumber(const RegKey& key, const wchar_t* name, int otherwise) {
    uint32_t value = 0;
    // A non-zero return is an error code, so the fallback is used.
    return key.QueryDwordValue(name, &value) ? otherwise : static_cast<int>(value);
}

std::wstring RegistryText(const RegKey& key, const wchar_t* name) {
    std::wstring text;
    key.QueryStringValue(text, name);
    return text;
}

int EnvironmentNumber(const char* name, int otherwise) {
    int32_t value = 0;
    return ParseInt32(GetEnvString(name).c_str(), &value) ? value : otherwise;
}

int FindLevel(wchar_t** argv, const RegKey& debugKey) {
    // Zero means not given, so a zero on the command line does not switch off a level from the
    // registry.
    int level = LeadingNumber(FindCmdLineValue(L"tl", argv), 0);
    if (level == 0)
        level = RegistryNumber(debugKey, L"TraceLevel", 0);
    // Must come before the clamp, which would turn this value into 7. The environment cannot
    // trigger it, because it is read later. The trace is flushed before the exception is raised.
    if (level == kDiagnosticDumpLevel) {
        ZQSTD_TraceFlush();
        VEDEZAVE::RaiseException(VEDEZAVE::kDiagnosticDump);
    }
    if (level == 0)
        level = EnvironmentNumber("ZQVTQG_ENV_TRACELEVEL", 0);
    return std::clamp(level, 0, kHighestLevel);
}

int FindNoFile(wchar_t** argv, const RegKey& debugKey) {
    int noFile = GetCmdlineIfTraceNoFile(argv);
    // Here kNotGiven, not zero, passes the question to the next source.
    if (noFile == TraceSettings::kNotGiven)
        noFile = RegistryNumber(debugKey, L"NoFile", noFile);
    if (noFile == TraceSettings::kNotGiven)
        noFile = EnvironmentNumber("ZQVTQG_ENV_TRC_NOFILE", noFile);
    return noFile;
}

uint64_t FindSizeLimit(const RegKey& debugKey) {
    const auto megabytes = static_cast<uint32_t>(RegistryNumber(debugKey, L"TraceMaxSizeMB", 0));
    // The product is formed in 64 bits, so it cannot overflow. 250 is cut to 100 megabytes, and a
    // missing value gives 0.
    return std::min(megabytes * kMegabyte, kHighestSizeLimit);
}

std::wstring ProgramBaseName() {
    std::wstring name = GetExeBaseName();
    return name.empty() ? L"tracing" : std::move(name);
}

std::wstring FindFile(wchar_t** argv, const RegKey& debugKey, const wchar_t* szwProduct) {
    if (const wchar_t* given = FindCmdLineValue(L"tf", argv); !IsEmpty(given))
        return given;
    const std::wstring folder = RegistryText(debugKey, L"TraceDir");
    const std::wstring suffix = GetTraceSuffix() + RegistryText(debugKey, L"TraceSuffix");
    // Program app, suffix b, product core and trace suffix x give $app_b-core~x.log; without a
    // trace suffix the tilde is left out too.
    return PathAppend(folder.empty() ? GetExeDirectory() : folder,
                      Format(L"$%ls%ls-%ls%ls%ls.log", ProgramBaseName(), GetLlSuffixDecorated(), szwProduct,
                             suffix.empty() ? L"" : L"~", suffix));
}

}  // namespace

TraceSettings GetTraceInfo(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion) try {
    if (IsEmpty(szwProduct) || IsEmpty(szwVersion))
        return {};
    const ModuleScope runtime(ZQSTD_Initialize, ZQSTD_Deinitialize);
    // A null array makes every option search come back without a result.
    wchar_t** const arguments = bUseCmdLine ? argv : nullptr;
    // A key that does not open has no values.
    RegKey debugKey;
    OpenDebugRegKey(szwProduct, szwVersion, debugKey);

    TraceSettings settings;
    settings.level = FindLevel(arguments, debugKey);
    if (settings.level != 0)
        settings.file = FindFile(arguments, debugKey, szwProduct);
    settings.sizeLimit = FindSizeLimit(debugKey);
    settings.noFile = FindNoFile(arguments, debugKey);
    return settings;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kSuffixModule);
    return {};
}

void GetTraceSettings(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion,
                      std::wstring& file, int* pLevel) {
    TraceSettings settings = GetTraceInfo(bUseCmdLine, argv, szwProduct, szwVersion);
    // With level 0 the caller's file and level keep their values, so they should be set
    // beforehand.
    if (settings.level != 0) {
        file = std::move(settings.file);
        *pLevel = settings.level;
    }
}

int GetCmdlineIfTraceNoFile(wchar_t** argv) {
    const wchar_t* const value = FindCmdLineValue(L"nofile", argv);
    if (!value)
        return TraceSettings::kNotGiven;
    const int noFile = LeadingNumber(value, 10);
    ZQSTD_TRACE(1, kSuffixModule, L"%hs returns %d", "ZQSTD::GetCmdlineIfTraceNoFile", noFile);
    return noFile;
}

std::wstring GetTraceSuffix() {
    const AutoCriticalSectionRaw lock(GlobalLock());
    // An empty result is not remembered: the variable is read again at the next call.
    if (g_traceSuffix.empty())
        g_traceSuffix = GetEnvString("ZQVTQG_ENV_TRCSUFFIX");
    return g_traceSuffix;
}

void GetExcptFlags(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion,
                   int* pFlags) {
    if (IsEmpty(szwProduct) || IsEmpty(szwVersion))
        return;
    // Unlike with the trace level, the registry has the last word: from a default of 5, -df 0x2
    // gives 2, but an ExcptFlags value of 7 replaces that with 7. With neither, the caller's value
    // stays.
    if (const wchar_t* value = FindCmdLineValue(L"df", bUseCmdLine ? argv : nullptr))
        *pFlags = static_cast<int>(std::wcstoul(value, nullptr, 0));
    RegKey debugKey;
    OpenDebugRegKey(szwProduct, szwVersion, debugKey);
    *pFlags = RegistryNumber(debugKey, L"ExcptFlags", *pFlags);
}

ComponentTrace::ComponentTrace(bool bUseCmdLine, wchar_t** argv, const wchar_t* szwProduct, const wchar_t* szwVersion)
    : ComponentTrace(GetTraceInfo(bUseCmdLine, argv, szwProduct, szwVersion)) {}

ComponentTrace::ComponentTrace(const TraceSettings& settings) : m_level(settings.level) {
    if (m_level != 0)
        TraceInfo::Instance().StartTrace(m_level, settings.file.c_str());
}

ComponentTrace::ComponentTrace(const TraceSettings& settings, const std::wstring& why) : m_level(settings.level) {
    if (m_level != 0)
        TraceInfo::Instance().StartTraceBeside(m_level, settings.file.c_str(), why);
}

ComponentTrace::~ComponentTrace() {
    // Stops only what a constructor started, so m_level must not change in between.
    if (m_level != 0)
        TraceInfo::Instance().StopTrace();
}

}  // namespace ZQSTD

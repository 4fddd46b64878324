#include "server/srvinst/server_flags.h"

#include <algorithm>
#include <string_view>

#include "std/conv/conv.h"
#include "std/err/catch.h"

namespace ZQSRV {
namespace {

constexpr const wchar_t* kNoModule = L"";
constexpr std::wstring_view kInstallerFlags[] = {L"FTICompleted", L"NeedUpgrade", L"PatchInited"};

}  // namespace

ZQSTD::CAutoPtr<ZQSTD::ConfigFlags> OpenServerFlags(const wchar_t* szwName) {
    const bool isInstallerFlag =
        std::count(std::begin(kInstallerFlags), std::end(kInstallerFlags), ZQSTD::OrEmpty(szwName)) != 0;
    return ZQSTD::GetConfigFlagsPtr(kServerProduct, kServerVersion, isInstallerFlag ? L"" : kServerFlagsSubKey,
                                    ZQSTD::FlagsRoot_Shared);
}

int32_t LoadServerFlag(const wchar_t* szwName, int32_t defaultValue) try {
    return OpenServerFlags(szwName)->LoadFlag(szwName, defaultValue);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kNoModule);
    return defaultValue;
}

template <>
bool LoadServerFlag<bool>(const wchar_t* szwName) {
    return LoadServerFlag(szwName, 0) != 0;
}

template <>
std::wstring LoadServerFlag<std::wstring>(const wchar_t* szwName) try {
    return OpenServerFlags(szwName)->LoadFlag(szwName, L"");
} catch (...) {
    ZQERR_TRACE_CAUGHT(kNoModule);
    return {};
}

void SaveServerFlag(const wchar_t* szwName, int32_t value) try {
    OpenServerFlags(szwName)->SaveFlag(szwName, value);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kNoModule);
}

}  // namespace ZQSRV

#include "zaz/prss/location.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "std/base/ids.h"
#include "std/base/runtime.h"
#include "std/conf/reg_key.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/par/access.h"
#include "std/startup/product_paths.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/name_convertor.h"
#include "zaz/prss/products.h"
#include "zaz/prss/storage.h"

namespace ZQPRSS {
namespace {

constexpr wchar_t kTypedMark = L'|';
constexpr const wchar_t* kOverrideKey = L"SOFTWARE\\TalvorenLab\\Components\\34";
constexpr std::wstring_view kWellKnownStores[] = {L"e2s_subscription", kTypeProductInfo, kTypeSettings, kTypeRuntime};

class CNameConvertorNamesParams final : public NameConvertorNames {
public:
    explicit CNameConvertorNamesParams(ZQPAR::Params* params) : m_params(params) {}

    void OnNameValue(const std::wstring& name, const std::wstring& value) override {
        m_params->AddValue(name.c_str(), ZQPAR::MakeStringValue(value));
    }

private:
    ZQPAR::Params* m_params;
};

std::wstring Pair(const std::wstring& key, const std::wstring& value) {
    return key + L"=\"" + value + L"\"; ";
}

std::wstring InDataDir(std::wstring_view name) {
    return ZQSTD::PathAppend(ZQSTD::GetDefaultDataDir(false), name);
}

std::wstring ProductFolder(const std::wstring& product, const std::wstring& version) {
    if (product == kServerProduct || product == kAgentProduct)
        return InDataDir(product);
    return InDataDir(L"products/" + ZQSTD_IO::Md5HexDigest(platform::EncodeUtf16Le(product + version)));
}

}  // namespace

std::wstring MakeTypeLocation(const std::wstring& type) {
    return kTypedMark + Pair(kKeyType, type);
}

std::wstring MakePolicyLocation(const std::wstring& product, const std::wstring& version) {
    return MakeTypeLocation(kTypeEffectivePolicy) + Pair(kKeyProduct, product) + Pair(kKeyVersion, version);
}

bool IsTypedLocation(const std::wstring& location) {
    return location.starts_with(kTypedMark);
}

void ParseLocation(const std::wstring& location, ZQPAR::Params** ppParams) {
    ZQSTD_CHECK_OUT(ppParams);
    const ZQPAR::ParamsPtr keys = ZQPAR::MakeParams();
    CNameConvertorNamesParams sink(keys);
    NameConvertor().Parse(location, &sink);
    keys.CopyTo(ppParams);
}

std::wstring ResolveLocation(const std::wstring& location) {
    if (!IsTypedLocation(location))
        return location;
    ZQPAR::ParamsPtr keys;
    ParseLocation(location, keys.Out());
    std::wstring path;
    GetStoragePath(ZQPAR::GetStringValue(keys, kKeyType), keys, path);
    return path;
}

void GetStoragePath(const std::wstring& type, ZQPAR::Params* keys, std::wstring& path) {
    ZQSTD_CHECK(keys, keys);
    if (type.starts_with(L"SS_")) {
        if (!GetWellKnownStoragePath(type, path))
            ZQERR_THROW(kModule, ErrProductNotInstalled);
    } else if (type.starts_with(L"SSP_")) {
        const std::wstring product = ZQPAR::GetStringValue(keys, kKeyProduct);
        GetProductStoragePath(type, product, ZQPAR::GetStringValue(keys, kKeyVersion), path);
    } else {
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }
    if (keys->DoesExist(kKeyRelativePath))
        path = ZQSTD::PathAppend(path, ZQPAR::GetStringValue(keys, kKeyRelativePath));
}

bool GetWellKnownStoragePath(const std::wstring& type, std::wstring& path) {
    if (type == kTypeUser)
        return false;
    if (type == kTypeTest) {
        path = ZQSTD::MakeDefaultDataRootPath(L"test");
        ZQSTD_CreatePath3(path.c_str(), true);
    } else if (type == kTypeSubscription) {
        path = ZQSTD::PathAppend(InDataDir(kAgentProduct), L"na_localdata/e2s_subscription.xml");
    } else {
        path = InDataDir(type + L".dat");
    }
    return true;
}

bool GetProductStoragePath(const std::wstring& type, const std::wstring& product, const std::wstring& version,
                           std::wstring& path) {
    path = ZQSTD::PathAppend(ProductFolder(product, version), type + L"-" + product + L".dat");
    return true;
}

bool IsWellKnownStore(const std::wstring& path) {
    std::wstring folder, name, extension;
    ZQSTD_SplitPath(path, folder, name, extension);
    if (std::ranges::count(kWellKnownStores, name) == 0)
        return false;
    ZQSTD_TRACE(4, kModule, L"%hs: '%ls' is a well-known storage", "ZQPRSS::IsWellKnownStore", path);
    return true;
}

}  // namespace ZQPRSS

std::wstring ZQSTD::MakeDefaultDataRootPath(const std::wstring& name) {
    return PathAppend(ZQSTD_GetDefaultDataRoot(), name);
}

std::wstring ZQPRSS_GetOldSettingsStorageLocation() try {
    ZQSTD::RegKey key;
    std::wstring location;
    platform::ErrorCode code = key.Open(ZQPRSS::kOverrideKey);
    if (!code)
        code = key.QueryStringValue(location, ZQPRSS::kTypeSettings);
    if (code)
        ZQSTD_ThrowErrorCode(nullptr, code, __FILE__, __LINE__, true);
    return location;
} catch (...) {
    ZQERR_TRACE_CAUGHT(ZQPRSS::kModule, {5, 4});
    return {};
}

std::wstring ZQPRSS_GetSettingsStorageLocation() {
    const std::wstring location = ZQPRSS_GetOldSettingsStorageLocation();
    return location.empty() ? ZQPRSS::MakeTypeLocation(ZQPRSS::kTypeSettings) : location;
}

bool ZQPRSS_RemoveSettingsStorage(const std::wstring& wstrLocation, int32_t lTimeout) {
    ZQDBG::CDbgTimeMeasurer3 timer(ZQPRSS::kModule, "ZQPRSS_RemoveSettingsStorage", 4);
    ZQSTD_TRACE(4, ZQPRSS::kModule, L"wstrLocation='%ls'\n", wstrLocation);
    try {
        const std::wstring path = ZQPRSS::ResolveLocation(wstrLocation);
        ZQPRSS::MakeStorage(path, ZQSTD::kOpenExisting, ZQSTD::kAccessWrite)->remove(lTimeout);
        return true;
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
        timer.Stop(error);
        ZQERR::Throw(error);
    }
}

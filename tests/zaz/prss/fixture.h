#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/io/operations.h"
#include "std/startup/product_paths.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/zaz/prss/number.h"
#include "zaz/prss/module.h"
#include "zaz/prss/ops_pol.h"
#include "zaz/prss/settingsstorage.h"

namespace ZQPRSS::test {

using ZQPAR::MakeParams;
using ZQPAR::ParamsPtr;

/// The files of the storage kMain.
inline constexpr const char* kMain = "X.dat";
inline constexpr const char* kPrevious = "~X.dat~";
inline constexpr const char* kBackup = "~X.~dat~2";
inline constexpr const char* kTemporary = "~1X.~1dat~1";

/// Names and contents.
using Files = std::map<std::string, std::string>;

inline Files FilesIn(const std::string& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename()] = support::ReadFile(entry.path());
    return files;
}

/// Owner-only, as the storage makes its files, so that their lock file goes when it is left.
inline void Fill(const support::TempDir& folder, const Files& files) {
    for (const auto& [name, bytes] : files) {
        support::WriteFile(folder.Path(name), bytes);
        std::filesystem::permissions(folder.Path(name),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

/// The bytes of a storage file that holds the number.
inline std::string Holding(int32_t number) {
    const support::TempDir folder;
    WriteNumber(folder.WidePath(kMain), number);
    return support::ReadFile(folder.Path(kMain));
}

inline std::string Damaged(std::string bytes) {
    bytes.back() ^= 1;
    return bytes;
}

inline bool Same(ZQPAR::Params* left, ZQPAR::Params* right) {
    return left && right ? left->Compare(right) == 0 : left == right;
}

inline ZQPAR::ValuePtr Nested(std::initializer_list<ZQPAR::param_entry_t> entries) {
    return ZQPAR::MakeParamsValue(MakeParams(entries));
}

inline ZQSTD::CAutoPtr<ZQPAR::ArrayValue> ArrayOf(const std::vector<ZQPAR::ValuePtr>& items) {
    auto array = ZQPAR::MakeArrayValue(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        array->SetAt(i, items[i]);
    return array;
}

/// A value of that many bytes.
inline ZQPAR::ValuePtr Blob(size_t size) {
    const std::string bytes(size, 'x');
    ZQPAR::ValuePtr value;
    ZQPAR::CreateBinaryValue({bytes.data(), size}, value.Out());
    return value;
}

/// A node of a policy.
inline ZQPAR::ValuePtr Node(ZQPAR::Value* value, bool mandatory) {
    return Nested({{kPolicyValue, value}, {kPolicyMandatory, mandatory}});
}

inline ZQPAR::ValuePtr Node(int32_t number, bool mandatory) {
    return Node(ZQPAR::MakeIntValue(number), mandatory);
}

inline ParamsPtr Policy(std::initializer_list<ZQPAR::param_entry_t> nodes) {
    return MakeParams({{kPolicyValue, Nested(nodes)}});
}

using SettingsPtr = ZQSTD::CAutoPtr<SettingsStorage>;

inline SettingsPtr OpenSettings(const std::wstring& location, const std::wstring& userStore = {}) {
    SettingsPtr settings;
    ZQPRSS_CreateSettingsStorage(location, kDontFlush, ZQSTD::kAccessReadWrite, settings.Out(), userStore);
    return settings;
}

inline ParamsPtr Read(SettingsStorage* settings, const wchar_t* section = L"s") {
    ParamsPtr values;
    settings->Read(L"p", L"v", section, values.Out());
    return values;
}

inline void Store(SettingsStorage* settings, ZQPAR::Params* values, const wchar_t* section = L"s") {
    settings->CreateSection(L"p", L"v", section);
    settings->Clear(L"p", L"v", section, values);
}

/// The started module, an empty data folder and registry, and another folder for the storage `m_file`.
class PrssTest : public testing::Test {
protected:
    PrssTest() { ZQSTD_CreatePath3(m_dataDir.c_str(), false); }

    const support::FreshProfile m_profile;
    const ZQSTD::ModuleScope m_module{ZQPRSS_Init, ZQPRSS_Deinit};
    const std::wstring m_dataDir = ZQSTD::GetDefaultDataDir(false);
    const support::TempDir m_dir;
    const std::wstring m_file = m_dir.WidePath(kMain);
};

}  // namespace ZQPRSS::test

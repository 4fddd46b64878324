#include "zaz/prss/settingsstorage.h"

#include <algorithm>
#include <optional>
#include <set>

#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/memory/heap_string.h"
#include "std/par/access.h"
#include "std/par/logger.h"
#include "std/par/serialize.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/location.h"
#include "zaz/prss/ops_pol.h"
#include "zaz/prss/section_path.h"
#include "zaz/prss/ss_bulkmodeimp.h"
#include "zaz/prss/ss_props.h"
#include "zaz/prss/stores.h"
#include "zaz/prss/transaction.h"

namespace ZQPRSS {
namespace {

constexpr uint32_t kKnownCreationFlags = 0x167;
constexpr uint32_t kTruncatingCreation = 0x4;

constexpr size_t kLongestName = 31;
constexpr std::wstring_view kForbiddenInNames = L"\\/:*?\"<>";

/// An absent name, null or empty, follows the rule.
bool FollowsNameRule(const wchar_t* name) {
    const auto isForbidden = [](wchar_t c) { return c < L' ' || kForbiddenInNames.find(c) != std::wstring_view::npos; };
    const std::wstring_view text = ZQSTD::OrEmpty(name);
    return platform::Utf16Length(text) <= kLongestName && std::ranges::none_of(text, isForbidden);
}

bool IsValidName(const wchar_t* name) {
    return !ZQSTD::IsEmpty(name) && FollowsNameRule(name);
}

SectionPath FullPath(const wchar_t* name, const wchar_t* version, const wchar_t* section) {
    ZQSTD_CHECK(IsValidName(name), name);
    ZQSTD_CHECK(IsValidName(version), version);
    ZQSTD_CHECK(IsValidName(section), section);
    return SectionPath(name, version, section);
}

/// Ends before the first name that is absent.
SectionPath PartialPath(const wchar_t* name, const wchar_t* version, const wchar_t* section) {
    ZQSTD_CHECK(FollowsNameRule(name), name);
    ZQSTD_CHECK(FollowsNameRule(version), version);
    ZQSTD_CHECK(FollowsNameRule(section), section);
    const auto orNull = [](const wchar_t* text) { return ZQSTD::IsEmpty(text) ? nullptr : text; };
    return SectionPath(orNull(name), orNull(version), orNull(section));
}

/// A partial path that names a product at least, traced as the arguments of `operation`.
SectionPath PathBelowRoot(const char* operation, const wchar_t* name, const wchar_t* version, const wchar_t* section) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(name), name);
    const SectionPath path = PartialPath(name, version, section);
    ZQSTD_TRACE(4, kModule, L"%hs('%ls', '%ls', '%ls')", operation, name, ZQSTD::OrEmpty(version),
                ZQSTD::OrEmpty(section));
    return path;
}

/// Lays `values`, which may be null, over `result`.
void Override(ZQPAR::ParamsPtr& result, ZQPAR::Params* values) {
    if (!values)
        return;
    ZQPAR::ParamsPtr merged;
    ZQPAR::MergeParams(values, result, merged.Out());
    result = std::move(merged);
}

}  // namespace

class CSettingsStorage2 : public SsExtendedWrite {
public:
    explicit CSettingsStorage2(Stores stores) : m_stores(std::move(stores)) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<SettingsStorage, SsExtendedWrite>(this, szTypeName, ppObject) ||
               ZQSTD::AnswerQuery<SsBulkMode>(&m_bulkMode, szTypeName, ppObject);
    }

    void Read(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params** ppParams) override {
        ReadWithParams(name, version, section, nullptr, ppParams);
    }

    void ReadWithParams(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* extra,
                        ZQPAR::Params** ppParams) override {
        ZQSTD_CHECK_OUT(ppParams);
        ReadI(FullPath(name, version, section), extra).CopyTo(ppParams);
    }

    void Update(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* settings) override {
        Write(name, version, section, ZQPAR::ApplySet, settings);
    }

    void Add(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* settings) override {
        Write(name, version, section, ZQPAR::ApplyAdd, settings);
    }

    void Replace(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                 ZQPAR::Params* settings) override {
        Write(name, version, section, ZQPAR::ApplyReplace, settings);
    }

    void Clear(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* settings) override {
        Write(name, version, section, ZQPAR::ApplyCopy, settings);
    }

    void Delete(const wchar_t* name, const wchar_t* version, const wchar_t* section, ZQPAR::Params* settings) override {
        Write(name, version, section, ZQPAR::ApplyDelete, settings);
    }

    void WriteSection(const std::wstring& name, const std::wstring& version, const std::wstring& section, uint32_t mode,
                      ZQPAR::Params* settings, ZQPAR::Params* policy) override {
        Write(name.c_str(), version.c_str(), section.c_str(), mode, settings, policy);
    }

    void SetTimeout(int32_t timeout) override {
        ZQSTD_CHECK(timeout >= kWaitForever, timeout);
        m_timeout = timeout;
    }

    void CreateSettingsStorage(const wchar_t* location, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                               SettingsStorage** ppStorage) override {
        ZQPRSS_CreateSettingsStorage(ZQSTD::OrEmpty(location), dwCreationFlags, dwAccessFlags, ppStorage);
    }

    void CreateSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) override;
    void DeleteSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) override;
    void GetNames(const wchar_t* name, const wchar_t* version, ZQSTD::HeapWstrArray* names) override;
    void AttrRead(const wchar_t* name, const wchar_t* version, const wchar_t* section, const wchar_t* attribute,
                  ZQPAR::Value** ppValue) override;

private:
    struct Policy {
        ZQPAR::ParamsPtr mandatory;
        ZQPAR::ParamsPtr defaults;
    };

    ZQPAR::ParamsPtr ReadI(const SectionPath& path, ZQPAR::Params* extra);
    bool ReadStore(const char* operation, Storage* store, const SectionPath& path, ZQPAR::ParamsPtr& values);
    std::optional<Policy> ReadPolicy(const SectionPath& path);
    void Write(const wchar_t* name, const wchar_t* version, const wchar_t* section, uint32_t mode,
               ZQPAR::Params* settings, ZQPAR::Params* policy = nullptr);

    /// Runs `steps` on the store in a transaction of their own. The caller holds the lock.
    template <class Steps>
    void Transact(const char* operation, Storage* store, Transaction::Purpose purpose, Steps steps);

    /// The same for a change of the write store; takes the lock.
    template <class Steps>
    void Change(const char* operation, Steps steps);

    void Discard(Storage* store);

    const Stores m_stores;
    const ZQSTD::CAutoPtr<ZQSTD::CriticalSection> m_lock = ZQSTD::NewCriticalSection();
    std::atomic<int32_t> m_timeout = kWaitForever;
    CBulkMode m_bulkMode{this, m_lock, m_stores.WriteStore(), m_timeout};
};

template <class Steps>
void CSettingsStorage2::Transact(const char* operation, Storage* store, Transaction::Purpose purpose, Steps steps) {
    const ZQERR::CatchSite site{kModule, __FILE__, __LINE__, operation};
    for (bool mayDiscard = m_stores.isRuntime;; mayDiscard = false) {
        try {
            Transaction transaction(store, purpose, m_timeout);
            steps(store);
            transaction.Commit();
            return;
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR::TraceError(ZQERR_CAUGHT(), site, {5});
            if (!mayDiscard || error->GetId() != ZQSTD::ErrBadFormat)
                ZQERR::Throw(error);
            ZQERR::TraceError(error, site, {1});
            Discard(store);
        }
    }
}

template <class Steps>
void CSettingsStorage2::Change(const char* operation, Steps steps) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    Transact(operation, m_stores.WriteStore(), Transaction::ForChange, [&](Storage* store) {
        steps(store);
        UpdateStorageProps(store);
    });
}

void CSettingsStorage2::Discard(Storage* store) try {
    ZQPRSS_RemoveSettingsStorage(store->get_file_name(), m_timeout);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

ZQPAR::ParamsPtr CSettingsStorage2::ReadI(const SectionPath& path, ZQPAR::Params* extra) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::ReadI";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);

    const std::optional<Policy> policy = ReadPolicy(path);
    ZQPAR::ParamsPtr result = policy ? policy->defaults : nullptr;
    bool hasSource = policy || extra;
    for (Storage* store : m_stores.inOrder) {
        ZQPAR::ParamsPtr values;
        hasSource |= ReadStore(kOperation, store, path, values);
        Override(result, values);
    }
    Override(result, extra);
    if (policy)
        Override(result, policy->mandatory);
    if (!hasSource)
        ZQERR_THROW(kModule, ErrNotExist, path.Section());
    return result;
}

bool CSettingsStorage2::ReadStore(const char* operation, Storage* store, const SectionPath& path,
                                  ZQPAR::ParamsPtr& values) try {
    Transact(operation, store, Transaction::ForReading, [&](Storage* opened) { values = ReadSection(opened, path); });
    return true;
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    if (error->GetId() != ErrNotExist && error->GetId() != ZQSTD::ErrNotFound)
        ZQERR::Throw(error);
    return false;
}

std::optional<CSettingsStorage2::Policy> CSettingsStorage2::ReadPolicy(const SectionPath& path) try {
    if (!m_stores.readsPolicy)
        return std::nullopt;
    const std::wstring file = m_stores.policyPath.empty()
                                  ? ResolveLocation(MakePolicyLocation(path.Product(), path.Version()))
                                  : m_stores.policyPath;
    const StoragePtr store = MakeStorage(file, ZQSTD::kOpenExisting, ZQSTD::kAccessRead);
    Transaction transaction(store, Transaction::ForReading, m_timeout);
    const ZQPAR::ParamsPtr wrapped = ReadSection(store, path);
    transaction.Commit();

    Policy policy;
    GetMandatoryAndDefault(wrapped, policy.mandatory.Out(), policy.defaults.Out());
    return policy;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
    return std::nullopt;
}

void CSettingsStorage2::Write(const wchar_t* name, const wchar_t* version, const wchar_t* section, uint32_t mode,
                              ZQPAR::Params* settings, ZQPAR::Params* policy) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::WriteSection";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    ZQSTD_CHECK(settings, settings);
    const SectionPath path = FullPath(name, version, section);
    ZQSTD_TRACE(4, kModule, L"%hs: SS('%ls').WriteSection('%ls','%ls','%ls', flags=%u)", kOperation,
                m_stores.WriteStore()->get_file_name(), name, version, section, mode);
    ZQPARLOG_LogParams3(4, kModule, settings, nullptr);
    GetMandatoryAndDefault(policy, nullptr, nullptr);

    // Values that cannot be stored fail with the code of a damaged storage. Find out before that gets it discarded.
    if (m_stores.isRuntime)
        ZQPAR_CalcCrc(settings);

    Change(kOperation, [&](Storage* store) {
        store->region_load(path, true, true);
        store->section_write(mode, settings);
    });
}

void CSettingsStorage2::CreateSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::CreateSection";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    const SectionPath path = PathBelowRoot(kOperation, name, version, section);
    if (path.Section())
        Change(kOperation, [&](Storage* store) { CreateRegion(store, path); });
}

void CSettingsStorage2::DeleteSection(const wchar_t* name, const wchar_t* version, const wchar_t* section) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::DeleteSection";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    const SectionPath path = PathBelowRoot(kOperation, name, version, section);
    ZQSTD_TRACE(4, kModule, L"%hs: SS('%ls').DeleteSection('%ls','%ls','%ls')", kOperation,
                m_stores.WriteStore()->get_file_name(), name, ZQSTD::OrEmpty(version), ZQSTD::OrEmpty(section));
    Change(kOperation, [&](Storage* store) {
        store->region_load(path.Parent(), true, true);
        store->entry_delete(path.LastName(), true);
    });
}

void CSettingsStorage2::GetNames(const wchar_t* name, const wchar_t* version, ZQSTD::HeapWstrArray* names) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::GetNames";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    const SectionPath path = PartialPath(name, version, nullptr);
    ZQSTD_CHECK(names, names);

    std::set<std::wstring, ZQSTD::Utf16Less> all;
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    for (Storage* store : m_stores.inOrder) {
        Transact(kOperation, store, Transaction::ForReading, [&](Storage* opened) {
            const std::vector<std::wstring> own = ListRegion(opened, path);
            all.insert(own.begin(), own.end());
        });
    }
    all.erase(kPropsSection);
    ZQSTD::VectorToWstrArray({all.begin(), all.end()}, *names);
}

void CSettingsStorage2::AttrRead(const wchar_t* name, const wchar_t* version, const wchar_t* section,
                                 const wchar_t* attribute, ZQPAR::Value** ppValue) {
    constexpr const char* kOperation = "ZQPRSS::CSettingsStorage2::AttrRead";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kOperation, 4);
    ZQSTD_CHECK_OUT(ppValue);
    const SectionPath path = FullPath(name, version, section);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    Transact(kOperation, m_stores.WriteStore(), Transaction::ForReading, [&](Storage* store) {
        store->region_load(path, false, true);
        store->attr_get(attribute, ppValue);
    });
}

}  // namespace ZQPRSS

void ZQPRSS_CreateSettingsStorage(const std::wstring& wstrLocation, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                                  ZQPRSS::SettingsStorage** ppStorage, const std::wstring& userStoragePath) {
    ZQSTD_CHECK_OUT(ppStorage);
    ZQSTD_CHECK(!(dwCreationFlags & ~ZQPRSS::kKnownCreationFlags), dwCreationFlags);
    if (dwCreationFlags & ZQPRSS::kTruncatingCreation)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    ZQPRSS::Stores stores(wstrLocation, dwCreationFlags, dwAccessFlags, userStoragePath);
    ZQSTD::MakeObject<ZQPRSS::CSettingsStorage2>(std::move(stores)).CopyTo(ppStorage);
}

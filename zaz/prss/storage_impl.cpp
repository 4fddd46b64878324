#include "zaz/prss/storage_impl.h"

#include "std/base/localization.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/par/access.h"
#include "std/rpt/reporter.h"
#include "std/strings/strings.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/module.h"
#include "zaz/prss/ss_props.h"
#include "zaz/prss/storage_copy.h"

namespace ZQPRSS {
namespace {

/// A trace module of its own, for following the traffic to the disk alone.
constexpr const wchar_t* kDiskModule = L"ZQPRSS_STORE";

constexpr int32_t kPackedEncoding = 1;
constexpr size_t kSectionLevel = 2;

struct Event {
    const wchar_t* text;
    ZQSTD::Severity severity;
};

constexpr Event kFoundCorrupt{L"Storage '%1' is corrupt, and will be restored.", ZQSTD::SeverityError};
constexpr Event kUsedBackup{L"Storage '%1' is corrupt. Previous copy was used.", ZQSTD::SeverityWarning};
constexpr Event kRestored{L"Storage '%1' was restored from the previous copy.", ZQSTD::SeverityInfo};
constexpr Event kCannotRestore{
    L"Storage '%1' is corrupt and cannot be restored. Fix your hardware and reinstall the product.",
    ZQSTD::SeverityError};

void Report(const Event& event, const std::wstring& fileName) {
    const std::wstring text = ZQSTD::FormatInserts(ZQSTD::LocalizeString(event.text), {fileName});
    ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, event.severity);
}

bool IsStdError(ZQERR::Error* error, ZQSTD::ErrorId code) {
    return ZQERR::IsError(error, ZQSTD::kModule, code);
}

}  // namespace

CStorage::CStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags)
    : m_files(fileName, dwCreationFlags & kDontFlush),
      m_writable(dwAccessFlags & ZQSTD::kAccessWrite),
      m_lock(CreateStorageLock(m_files.lock, m_files.main)) {}

CStorage::~CStorage() {
    CleanUp();
}

void CStorage::trans_begin(bool bForChange, int32_t nTimeout, int nLockType) {
    ZQSTD_TRACE(4, kModule, L"%hs(bForChange=%u, nTimeout=%d, nLockType=%u, m_wstrFileName='%ls')",
                "ZQPRSS::CStorage::trans_begin", bForChange, nTimeout, nLockType, m_files.main);
    ZQDBG::CDbgTimeMeasurer3 timer(kModule, "CStorage::trans_begin", 5);
    try {
        RequireAccess(bForChange);
        trans_end(false);
        m_bTransForChange = bForChange || nLockType == kLockExclusive;
        LockAndRead(nTimeout);
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
        timer.Stop(error);
        ZQERR::Throw(error);
    }
}

void CStorage::LockAndRead(int32_t nTimeout) {
    Search search;
    try {
        m_lock->Enter(!m_bTransForChange, static_cast<uint32_t>(nTimeout));
        ReadBestFile(search);
        if (search.metCorrupt && m_bTransForChange)
            FixCorrupted();
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
        trans_end(false);
        if (IsStdError(error, ZQSTD::ErrBadFormat)) {
            ZQERR_SetErrorLocalization(error, LocStorageCorrupt, kModule, search.lastFile.c_str());
            ZQSTD::ReportSite{kModule, __FILE__, __LINE__}.Report(ZQERR::LocalizedText(error));
        }
        ZQERR::Throw(error);
    }
}

void CStorage::ReadBestFile(Search& search) {
    TryToRead(m_files.Current(), search);
    if (!m_root && !m_files.inCloud) {
        if (FileExists(m_files.backup))
            TryToRead(m_files.backup, search);
        else
            ZQSTD_TRACE(4, kModule, L"No backup copy for '%ls' to restore from\n", m_files.main);
    }
    if (m_root)
        return;
    if (search.metCorrupt) {
        Report(kCannotRestore, m_files.main);
        CallSsCorrupt(m_files.main.c_str());
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }
    m_root = ZQPAR::MakeParams();
}

void CStorage::TryToRead(const std::wstring& file, Search& search) try {
    const ZQSTD::CAutoPtr<ZQSTD::File> opened = OpenToRead(file);
    search.lastFile = file;
    if (search.metCorrupt)
        Report(kUsedBackup, m_files.main);
    ZQSTD_TRACE(4, kDiskModule, L"%ls, Readonly: %d\n", L"Ss has been read from disk", m_lock->GetState());
    m_root = ReadTree(opened);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
    if (IsStdError(error, ZQSTD::ErrBadFormat)) {
        ZQSTD_TRACE(1, kModule, L"Storage '%ls' is corrupt -- restoring...\n", m_files.main);
        Report(kFoundCorrupt, m_files.main);
        search.metCorrupt = true;
    } else if (!IsStdError(error, ZQSTD::ErrNotFound)) {
        ZQERR::Throw(error);
    }
}

void CStorage::FixCorrupted() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPRSS::CStorage::FixCorrupted", 4);
    if (m_files.RestoreBackup())
        Report(kRestored, m_files.main);
}

void CStorage::trans_end(bool bCommit) {
    const int level = m_bDataWasChanged ? 4 : 5;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "CStorage::trans_end", level);
    ZQSTD_TRACE(level, kModule,
                L"m_bDataWasChanged:%u, bCommit:%u, m_bTransForChange:%u, m_bPseudoTrans:%u, bDontFlush:%u",
                m_bDataWasChanged, bCommit, m_bTransForChange, false, m_files.dontFlush);
    const ZQSTD::ScopeExit cleanUp([this] { CleanUp(); });
    try {
        if (m_bDataWasChanged && bCommit && m_root && m_writable)
            Commit();
    } catch (...) {
        ZQERR_TRACE_AND_RETHROW(kModule);
    }
}

void CStorage::Commit() {
    if (m_files.main.find(L"SS_PRODINFO") != std::wstring::npos)
        ZQSTD_TRACE(4, kModule, L"SS_PRODINFO changing");
    ZQSTD_ASSERT(m_bTransForChange);
    IntProps::Write_SS_Val(this, kPropEncoding, kPackedEncoding);
    m_files.Commit(MakeImage(m_root));
    ZQSTD_TRACE(4, kDiskModule, L"%ls, Readonly: %d\n", L"Ss has been written to disk", m_lock->GetState());
}

void CStorage::CleanUp() noexcept try {
    m_root.Release();
    m_region = {};
    m_bDataWasChanged = false;
    m_bTransForChange = false;
    m_lock->Leave();
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

bool CStorage::region_load(const wchar_t* const* path, bool bForChange, bool bThrowIfAbsent) try {
    RequireAccess(bForChange);
    region_unload();
    Region region{m_root, {}};
    for (size_t level = 0; path && path[level]; ++level) {
        ZQSTD_ASSERT_TEXT(m_root, "pRoot != NULL");
        const wchar_t* name = path[level];
        const ZQPAR::ValuePtr entry = ZQPAR::GetValueNoThrow(region.node, name);
        if (!entry && !bThrowIfAbsent)
            return false;
        if (!entry)
            ZQERR_THROW(kModule, ErrNotExist, name);
        region.node = ZQPAR::ParamsValueOrDefault(entry, nullptr);
        if (!region.node)
            ZQERR_THROW(kModule, ErrUnexpectedType, name);
        if (level == kSectionLevel)
            region.sectionName = name;
    }
    m_region = std::move(region);
    return true;
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5});
}

bool CStorage::entry_create(const wchar_t* name, bool bThrowIfExists) {
    ZQPAR::Params* node = RequireRegion();
    if (node->DoesExist(name)) {
        if (bThrowIfExists)
            ZQERR_THROW(kModule, ErrAlreadyExists, name);
        return false;
    }
    node->AddValue(name, ZQPAR::MakeParamsValue(ZQPAR::MakeParams()));
    MarkChanged();
    return true;
}

bool CStorage::entry_delete(const wchar_t* name, bool bThrowIfAbsent) {
    if (!RequireRegion()->DeleteValue(name, false)) {
        if (bThrowIfAbsent)
            ZQERR_THROW(kModule, ErrNotExist, name);
        return false;
    }
    MarkChanged();
    return true;
}

void CStorage::section_read(ZQPAR::Params** ppParams) {
    ZQSTD_CHECK_OUT(ppParams);
    ZQPAR::ValuePtr pParamsValue;
    if (!attr_get(kAttrData, pParamsValue.Out())) {
        pParamsValue = ZQPAR::MakeParamsValue(ZQPAR::MakeParams());
        if (m_bTransForChange)
            attr_set(kAttrData, pParamsValue);
    }
    ZQSTD_ASSERT(pParamsValue && pParamsValue->GetType() == ZQPAR::Value::PARAMS_T);
    if (const ZQPAR::ParamsPtr values = ZQPAR::ParamsValueOrDefault(pParamsValue, nullptr))
        values->Clone(ppParams);
}

void CStorage::section_write(uint32_t mode, ZQPAR::Params* pParamsToWrite) {
    ZQSTD_CHECK(pParamsToWrite, pParamsToWrite);
    RequireRegionBelowRoot();
    ZQPAR::ValuePtr data;
    if (attr_get(kAttrData, data.Out()) && !ZQPAR::ValueAs<ZQPAR::ParamsValue>(data))
        ZQERR_THROW(ZQPAR::kModule, ZQPAR::ErrWrongType, kAttrData);

    // The merge works on a copy, as one that fails keeps what it has applied so far.
    ZQPAR::ParamsPtr values;
    if (const ZQPAR::ParamsPtr stored = ZQPAR::ParamsValueOrDefault(data, nullptr))
        stored->Duplicate(values.Out());
    else
        values = ZQPAR::MakeParams();
    const std::wstring oldHash = HashSection(values);
    ZQSTD::CAutoPtr<ZQPAR::ValuesFactory> factory;
    ZQPAR_GetValuesFactory(factory.Out());
    ZQPAR::ApplyParams(factory, values, pParamsToWrite, mode);

    const std::wstring hash = HashSection(values);
    if (hash == oldHash) {
        ZQSTD_TRACE(5, kModule, L"No difference found while changing section\n");
        return;
    }
    attr_set(kAttrData, ZQPAR::MakeParamsValue(values));
    attr_set(kAttrChanged, ZQPAR::MakeBoolValue(true));
    attr_set(kAttrHash, ZQPAR::MakeStringValue(hash));
    ZQSTD_TRACE(4, kModule, L"Writing section '%ls'", m_region.sectionName);
}

void CStorage::section_replace(ZQPAR::Params* pParamsToWrite) {
    ZQSTD_CHECK(pParamsToWrite, pParamsToWrite);
    ZQPAR::Params* node = RequireRegionBelowRoot();
    ZQPAR::ParamsPtr replacement;
    pParamsToWrite->Duplicate(replacement.Out());
    node->Clear();
    node->MoveFrom(replacement);
    ZQSTD_TRACE(4, kModule, L"Writing section '%ls'", m_region.sectionName);
    MarkChanged();
}

bool CStorage::attr_get(const wchar_t* name, ZQPAR::Value** ppAttribute) {
    ZQSTD_CHECK_OUT(ppAttribute);
    ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(RequireRegion(), name);
    if (!value)
        return false;
    if (std::wstring_view(name) == kAttrData)
        value = UnpackSection(value);
    value.CopyTo(ppAttribute);
    return true;
}

void CStorage::attr_set(const wchar_t* name, ZQPAR::Value* pAttribute) {
    ZQSTD_CHECK(pAttribute, pAttribute);
    RequireRegion()->ReplaceValue(name, pAttribute);
    MarkChanged();
}

void CStorage::get_names(std::vector<std::wstring>* names) {
    ZQSTD_CHECK(names, names);
    ZQPAR::GetParamsNames(RequireRegion(), *names);
}

void CStorage::region_get_ex(ZQPAR::Params** ppParams, bool bRaw) {
    ZQSTD_CHECK_OUT(ppParams);
    ZQPAR::ParamsPtr node;
    RequireRegion()->Duplicate(node.Out());
    const ZQPAR::ValuePtr data = ZQPAR::GetValueNoThrow(node, kAttrData);
    if (data && !bRaw)
        node->ReplaceValue(kAttrData, UnpackSection(data));
    node.CopyTo(ppParams);
}

void CStorage::remove(int32_t lTimeout) try {
    constexpr const char* kFunction = "ZQPRSS::CStorage::remove";
    ZQSTD_TRACE(4, kModule, L"%hs(m_wstrFileName='%ls', lTimeout=%d)", kFunction, m_files.main, lTimeout);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kFunction, 4);
    trans_end(false);
    const ZQSTD::ScopeExit leave([this] { m_lock->Leave(); });
    m_lock->EnterForDelete(static_cast<uint32_t>(lTimeout));
    m_files.Delete();
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5, 3});
    if (!IsStdError(error, ZQSTD::ErrNotFound) && !IsStdError(error, ZQSTD::ErrNoSuchPath))
        ZQERR::Throw(error);
}

void CStorage::copy(const std::wstring& wstrFileName, int32_t nTimeout) {
    copy_or_move(wstrFileName, nTimeout, false);
}

void CStorage::move(const std::wstring& wstrFileName, int32_t nTimeout) {
    copy_or_move(wstrFileName, nTimeout, true);
}

void CStorage::copy_or_move(const std::wstring& wstrFileName, int32_t nTimeout, bool bMove) try {
    constexpr const char* kFunction = "ZQPRSS::CStorage::copy_or_move";
    ZQSTD_TRACE(4, kModule, L"%hs(wstrFileName='%ls', nTimeout=%d, bMove=%u)", kFunction, wstrFileName, nTimeout,
                bMove);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kFunction, 4);
    trans_end(false);
    ZQSTD_CHECK(!wstrFileName.empty() && !NamesSameFile(m_files.main, wstrFileName), wstrFileName);
    const StorageFiles target(wstrFileName, m_files.dontFlush);
    const StorageLock targetLock = CreateStorageLock(target.lock, target.main);
    const ZQSTD::ScopeExit leave([&] {
        targetLock->Leave();
        m_lock->Leave();
    });

    // Names that differ only in the extension share a lock, which is then taken once, as the target's.
    const auto timeout = static_cast<uint32_t>(nTimeout);
    if (!IsSameLock(m_files.lock, target.lock)) {
        if (bMove)
            m_lock->EnterForDelete(timeout);
        else
            m_lock->Enter(true, timeout);
    }
    targetLock->Enter(false, timeout);
    TransferStorage(m_files, target, bMove);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5, 3});
}

void CStorage::RequireAccess(bool bForChange) const {
    if (bForChange && !m_writable)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
}

ZQPAR::Params* CStorage::RequireRegion() const {
    if (!m_region.node)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    return m_region.node;
}

ZQPAR::Params* CStorage::RequireRegionBelowRoot() const {
    if (RequireRegion() == m_root)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    return m_region.node;
}

void CStorage::MarkChanged() {
    ZQSTD_ASSERT(m_bTransForChange);
    m_bDataWasChanged = true;
}

StoragePtr MakeStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags) {
    return ZQSTD::MakeObject<CStorage>(fileName, dwCreationFlags, dwAccessFlags);
}

}  // namespace ZQPRSS

void ZQPRSS_CreateStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                          ZQPRSS::Storage** ppStore) {
    ZQSTD_CHECK_OUT(ppStore);
    ZQPRSS::MakeStorage(fileName, dwCreationFlags, dwAccessFlags).CopyTo(ppStore);
}

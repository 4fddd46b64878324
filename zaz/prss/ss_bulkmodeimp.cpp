/*
 * Lists, reads and writes many sections of a storage in one call, holding the owner's lock and a
 * single transaction on the shared store. A request names its sections by index into lists of
 * distinct products, versions and section names, and PathsOf turns the records into paths before
 * the lock is taken. Reading goes on past a section that fails, while in writing the first failing
 * record leaves the function before the commit. After the records are written, UpdateStorageProps
 * stamps the store inside the same transaction, and its answer becomes the result.
 */
#include "zaz/prss/ss_bulkmodeimp.h"

#include <algorithm>
#include <map>

#include "std/err/catch.h"
#include "std/par/access.h"
#include "std/par/logger.h"
#include "std/trc/trace.h"
#include "zaz/prss/section_path.h"
#include "zaz/prss/ss_props.h"
#include "zaz/prss/transaction.h"

namespace ZQPRSS {
namespace {

constexpr const char* kWriteSections = "ZQPRSS::CBulkMode::WriteSections";

// The values accepted once kBulkRbacAware is masked off. WriteRecord compares whole values, not
// bits, so a new mode has to be added here before a record can use it.
constexpr uint32_t kModes[] = {ZQPAR::ApplySet,    ZQPAR::ApplyAdd,  ZQPAR::ApplyReplace,
                               ZQPAR::ApplyDelete, ZQPAR::ApplyCopy, kBulkDeleteSection};

/// Fills a list with distinct names, in the order in which they are first met.
class NameIndex {
public:
    explicit NameIndex(std::vector<std::wstring>& names) : m_names(names) {}

    // The names "a", "b", "a" give 0, 1, 0 and leave two entries in the list.
    int32_t IndexOf(const std::wstring& name) {
        // The size is read before the push, so it is the position the new name is about to take.
        // For a known name try_emplace changes nothing and yields the first index.
        const auto [entry, isNew] = m_indexes.try_emplace(name, static_cast<int32_t>(m_names.size()));
        if (isNew)
            m_names.push_back(name);
        return entry->second;
    }

private:
    // Must outlive this object, start empty and grow only through IndexOf, or the stored sizes
    // stop being positions.
    std::vector<std::wstring>& m_names;
    std::map<std::wstring, int32_t> m_indexes;
};

// The indexes come from the caller. With three names 0 to 2 pass, while -1 and 3 throw. The
// pointer leads into `names` and lasts only as long as that string stays unchanged.
const wchar_t* NameAt(const std::vector<std::wstring>& names, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    return names[static_cast<size_t>(index)].c_str();
}

// Path i belongs to record i, which the callers rely on when they pair paths with array slots. One
// bad index rejects the whole request before the store is touched.
std::vector<SectionPath> PathsOf(const sections_t& sections) {
    std::vector<SectionPath> paths;
    paths.reserve(sections.m_vecNames.size());
    for (const section_name_t& record : sections.m_vecNames) {
        paths.emplace_back(NameAt(sections.m_vecProducts, record.m_nProduct),
                           NameAt(sections.m_vecVersions, record.m_nVersion),
                           NameAt(sections.m_vecSections, record.m_nSection));
    }
    return paths;
}

/// Null when the entry is absent or no container.
ZQPAR::ParamsPtr Child(ZQPAR::Params* parent, const wchar_t* name) {
    return ZQPAR::ParamsValueOrDefault(ZQPAR::GetValueNoThrow(parent, name), nullptr);
}

/// Removes each plain value that stands where `areas` has a container, and tells whether there was one.
bool RemoveObstacles(ZQPAR::Params* values, ZQPAR::Params* areas) {
    std::vector<const wchar_t*> names;
    // The names come from `areas` while deletions hit `values`, so the container being walked is
    // not the one that changes.
    ZQPAR::GetParamsNamesRaw(areas, names);
    bool removed = false;
    for (const wchar_t* name : names) {
        if (const ZQPAR::ParamsPtr area = Child(areas, name)) {
            const ZQPAR::ParamsPtr own = Child(values, name);
            // Two containers are compared a level deeper; otherwise whatever `values` has under
            // the name goes. With areas {a: {b: {}}} and values {a: {b: 5}}, `a` stays, `b` is
            // deleted and the answer is true.
            removed |= own ? RemoveObstacles(own, area) : values->DeleteValue(name, false);
        }
    }
    return removed;
}

// Lays the denied areas over the section again after the caller's values were written.
void PutBack(Storage* store, ZQPAR::Params* pDeniedAreas) {
    // A merge skips a container that meets a plain value, so writing one would be a way to delete a denied area.
    ZQPAR::ParamsPtr section;
    store->region_get(section.Out());
    const ZQPAR::ParamsPtr values = Child(section, kAttrData);
    // The trimmed tree is written only when something was removed. Otherwise nothing stands in the
    // way of the merge below.
    if (values && RemoveObstacles(values, pDeniedAreas))
        store->section_write(ZQPAR::ApplyCopy, values);
    store->section_write(ZQPAR::ApplyReplace, pDeniedAreas);
}

// `data` has two optional parts: "new" holds the values to write in the requested mode,
// "untouched" the areas that must survive it. The order matters: "untouched" goes last, so it
// prevails over what "new" did to the same names.
void WriteAroundDeniedAreas(Storage* store, const SectionPath& path, uint32_t mode, ZQPAR::Params* data) {
    if (const ZQPAR::ParamsPtr values = Child(data, L"new"))
        store->section_write(mode, values);
    if (const ZQPAR::ParamsPtr pDeniedAreas = Child(data, L"untouched")) {
        ZQSTD_TRACE(4, kModule, L"%hs: RBAC-aware section write (%ls) see pDeniedAreas below", kWriteSections,
                    path.Section());
        ZQPARLOG_LogParams3(4, kModule, pDeniedAreas, nullptr);
        PutBack(store, pDeniedAreas);
    }
}

// The handler spans the whole body and names the section in the trace, which the handler in
// WriteSections cannot do. It always throws on, so no later record is written.
void WriteRecord(Storage* store, const SectionPath& path, uint32_t nMode, ZQPAR::Value* item) try {
    // The flag is an extra bit beside the mode. It is stripped for the check and tested again in
    // `nMode` further down.
    const uint32_t mode = nMode & ~kBulkRbacAware;
    ZQSTD_CHECK(std::ranges::count(kModes, mode) != 0, nMode);
    if (mode == kBulkDeleteSection) {
        // A section is deleted from within its parent. When the parent cannot be loaded there is
        // nothing to delete, which counts as success; `item` is ignored in this mode.
        if (store->region_load(path.Parent(), true, false))
            store->entry_delete(path.Section(), false);
        return;
    }

    // section_write takes no path, so the region has to be set up first. This happens before the
    // data is looked at: a record with a null item still creates its section.
    CreateRegion(store, path);
    // A null item is allowed, an item of another type is an error. Without this test
    // ParamsValueOrDefault would turn both into null and the wrong type would pass unnoticed.
    if (item && !ZQPAR::ValueAs<ZQPAR::ParamsValue>(item))
        ZQERR_THROW(ZQPAR::kModule, ZQPAR::ErrWrongType, L"");
    const ZQPAR::ParamsPtr data = ZQPAR::ParamsValueOrDefault(item, nullptr);
    if (!data)
        return;
    if (nMode & kBulkRbacAware)
        WriteAroundDeniedAreas(store, path, mode, data);
    else
        store->section_write(mode, data);
} catch (...) {
    const ZQERR::CatchSite site{kModule, __FILE__, __LINE__, kWriteSections};
    const ZQERR::ErrorPtr error = ZQERR::TraceError(ZQERR_CAUGHT(), site, {5});
    ZQSTD_TRACE(1, kModule, L"%hs: Failed to write section '%ls'-'%ls'-'%ls'", kWriteSections, path.Product(),
                path.Version(), path.Section());
    ZQERR::Throw(ZQERR::TraceError(error, site, {1}));
}

}  // namespace

bool CBulkMode::QueryInterface(const char* szTypeName, void** ppObject) {
    return m_owner->QueryInterface(szTypeName, ppObject);
}

void CBulkMode::EnumAllWSections(sections_t& sections) {
    // Emptied first, so that a failure leaves the caller an empty list instead of the former
    // content.
    sections = {};
    sections = EnumAllWSectionsI();
}

// Walks products, then versions, then sections. If products A and B both have version 1 with
// section S, the lists are {A, B}, {1}, {S} and the records (0, 0, 0) and (1, 0, 0). A product
// without versions is in the product list but has no record.
sections_t CBulkMode::EnumAllWSectionsI() try {
    // Declared before the transaction, so it is released after the transaction has ended.
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    Transaction transaction(m_store, Transaction::ForReading, m_timeout);
    sections_t found;
    NameIndex products(found.m_vecProducts);
    NameIndex versions(found.m_vecVersions);
    NameIndex sections(found.m_vecSections);
    for (const std::wstring& product : ListRegion(m_store, SectionPath())) {
        const int32_t nProduct = products.IndexOf(product);
        for (const std::wstring& version : ListRegion(m_store, SectionPath(product.c_str()))) {
            const int32_t nVersion = versions.IndexOf(version);
            for (const std::wstring& section : ListRegion(m_store, SectionPath(product.c_str(), version.c_str())))
                found.m_vecNames.push_back({nProduct, nVersion, sections.IndexOf(section), 0});
        }
    }
    transaction.Commit();
    return found;
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5, 3});
}

// Slot i of the array answers record i. A section that cannot be read is traced and its slot is
// left unset, so the caller has to expect gaps.
void CBulkMode::ReadSections(const sections_t& sections, ZQPAR::ArrayValue** ppData) {
    ZQSTD_CHECK_OUT(ppData);
    const std::vector<SectionPath> paths = PathsOf(sections);
    const auto data = ZQPAR::MakeArrayValue(paths.size());
    // An empty request takes no lock, opens no transaction and yields an empty array.
    if (!paths.empty()) {
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        Transaction transaction(m_store, Transaction::ForReading, m_timeout);
        for (size_t i = 0; i < paths.size(); ++i) {
            try {
                data->SetAt(i, ZQPAR::MakeParamsValue(ReadSection(m_store, paths[i])));
            } catch (...) {
                ZQERR_TRACE_CAUGHT(kModule, {5, 3});
            }
        }
        transaction.Commit();
    }
    data.CopyTo(ppData);
}

bool CBulkMode::WriteSections(const sections_t& sections, ZQPAR::ArrayValue* pData) {
    ZQSTD_CHECK(pData, pData);
    // Records and values are paired by position, so the counts must agree.
    ZQSTD_CHECK(sections.m_vecNames.size() == pData->GetSize(), sections);
    const std::vector<SectionPath> paths = PathsOf(sections);
    if (paths.empty())
        return false;

    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    Transaction transaction(m_store, Transaction::ForChange, m_timeout);
    try {
        // Records are applied in the order given, so a second record for the same section works on
        // what the first one left.
        for (size_t i = 0; i < paths.size(); ++i)
            WriteRecord(m_store, paths[i], sections.m_vecNames[i].m_nMode, pData->At(i));
        // Has to come before the commit, so that the new id is stored together with the changes it
        // marks.
        const bool changed = UpdateStorageProps(m_store);
        transaction.Commit();
        return changed;
    } catch (...) {
        ZQERR_TRACE_AND_RETHROW(kModule);
    }
}

}  // namespace ZQPRSS

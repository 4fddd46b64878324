#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "std/io/file.h"
#include "std/par/params.h"
#include "zaz/prss/errors.h"

namespace ZQPRSS {

/// A creation flag: writes do not wait for the disk.
inline constexpr uint32_t kDontFlush = 0x100;

/// As a time-out: wait for the lock without limit.
inline constexpr int32_t kWaitForever = -1;

enum LockType : int {
    kLockAsNeeded = 0,
    kLockExclusive = 1,  ///< Makes any transaction one for change.
};

/// The attributes that a storage keeps for each section: its values, whether they were ever changed, their digest.
inline constexpr const wchar_t* kAttrData = L"dat";
inline constexpr const wchar_t* kAttrChanged = L"chg";
inline constexpr const wchar_t* kAttrHash = L"hash";

/// One storage file: a tree of products, their versions and their sections. For one thread at a time.
///
/// A transaction holds the file's lock against other objects and processes, and works on the whole tree in memory.
/// A commit is all or nothing, also when the process dies in it, and keeps the data it replaces as a backup.
/// Operations on "the region" need one loaded in this transaction, or they are ZQSTD 1193.
class Storage : public ZQSTD::ZQBase {
public:
    /// Drops an open transaction, locks and reads. A missing file is an empty storage. For a damaged one the backup
    /// is read, and a transaction for change puts it in place; without a good backup that is ZQSTD 1192.
    virtual void trans_begin(bool bForChange, int32_t nTimeout, int nLockType) = 0;

    /// Ends the transaction even when the commit fails. Harmless without one.
    virtual void trans_end(bool bCommit) = 0;

    /// Selects the region by a list of names that ends in a null pointer. A null or empty list is the root.
    /// An absent name gives false, or ErrNotExist.
    virtual bool region_load(const wchar_t* const* path, bool bForChange, bool bThrowIfAbsent) = 0;
    virtual void region_unload() = 0;

    /// These add an empty child to the region or remove an entry, and tell whether they did.
    virtual bool entry_create(const wchar_t* name, bool bThrowIfExists) = 0;
    virtual bool entry_delete(const wchar_t* name, bool bThrowIfAbsent) = 0;

    /// A copy of the section's values.
    virtual void section_read(ZQPAR::Params** ppParams) = 0;

    /// Applies the values by a ZQPAR::ApplyMode. A write that leaves them as they were is no change.
    virtual void section_write(uint32_t mode, ZQPAR::Params* pParamsToWrite) = 0;

    /// These copy and replace the region as a whole, attributes and all.
    virtual void region_get(ZQPAR::Params** ppParams) = 0;
    virtual void section_replace(ZQPAR::Params* pParamsToWrite) = 0;

    /// False when the region has no such attribute.
    virtual bool attr_get(const wchar_t* name, ZQPAR::Value** ppAttribute) = 0;
    virtual void attr_set(const wchar_t* name, ZQPAR::Value* pAttribute) = 0;

    virtual void get_names(std::vector<std::wstring>* names) = 0;

    /// Drops an open transaction and deletes the file and its copies, if there are any.
    virtual void remove(int32_t lTimeout) = 0;

    /// Whether this transaction has changed anything.
    virtual bool is_changed() = 0;

    /// With `bRaw`, the section's values stay packed as they are in the file.
    virtual void region_get_ex(ZQPAR::Params** ppParams, bool bRaw) = 0;

    /// Drops an open transaction and replaces the storage `wstrFileName`, backup and all, by this one. Naming this
    /// storage itself is ZQSTD 1187.
    virtual void copy(const std::wstring& wstrFileName, int32_t nTimeout) = 0;

    virtual std::wstring get_file_name() = 0;

    /// As `copy`, but the data leaves this storage.
    virtual void move(const std::wstring& wstrFileName, int32_t nTimeout) = 0;
};

using StoragePtr = ZQSTD::CAutoPtr<Storage>;

/// ZQPRSS_CreateStorage in a holder.
StoragePtr MakeStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags);

}  // namespace ZQPRSS

/// Touches no file. Of the creation flags only kDontFlush has an effect; changes need ZQSTD::kAccessWrite.
void ZQPRSS_CreateStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
                          ZQPRSS::Storage** ppStore);

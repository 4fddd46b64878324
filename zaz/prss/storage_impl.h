#pragma once

#include "zaz/prss/storage.h"
#include "zaz/prss/storage_files.h"
#include "zaz/prss/storage_lock.h"

namespace ZQPRSS {

class CStorage : public Storage {
public:
    CStorage(const std::wstring& fileName, uint32_t dwCreationFlags, uint32_t dwAccessFlags);
    ~CStorage() override;

    void trans_begin(bool bForChange, int32_t nTimeout, int nLockType) override;
    void trans_end(bool bCommit) override;
    bool region_load(const wchar_t* const* path, bool bForChange, bool bThrowIfAbsent) override;
    void region_unload() override { m_region = {}; }
    bool entry_create(const wchar_t* name, bool bThrowIfExists) override;
    bool entry_delete(const wchar_t* name, bool bThrowIfAbsent) override;
    void section_read(ZQPAR::Params** ppParams) override;
    void section_write(uint32_t mode, ZQPAR::Params* pParamsToWrite) override;
    void region_get(ZQPAR::Params** ppParams) override { region_get_ex(ppParams, false); }
    void section_replace(ZQPAR::Params* pParamsToWrite) override;
    bool attr_get(const wchar_t* name, ZQPAR::Value** ppAttribute) override;
    void attr_set(const wchar_t* name, ZQPAR::Value* pAttribute) override;
    void get_names(std::vector<std::wstring>* names) override;
    void remove(int32_t lTimeout) override;
    bool is_changed() override { return m_bDataWasChanged; }
    void region_get_ex(ZQPAR::Params** ppParams, bool bRaw) override;
    void copy(const std::wstring& wstrFileName, int32_t nTimeout) override;
    std::wstring get_file_name() override { return m_files.main; }
    void move(const std::wstring& wstrFileName, int32_t nTimeout) override;

private:
    struct Region {
        ZQPAR::ParamsPtr node;
        std::wstring sectionName;  ///< Empty for the levels above a section.
    };

    /// What the search for a readable file has met so far.
    struct Search {
        std::wstring lastFile;
        bool metCorrupt = false;
    };

    void LockAndRead(int32_t nTimeout);
    void ReadBestFile(Search& search);
    void TryToRead(const std::wstring& file, Search& search);
    void FixCorrupted();
    void Commit();
    void CleanUp() noexcept;
    void copy_or_move(const std::wstring& wstrFileName, int32_t nTimeout, bool bMove);

    void RequireAccess(bool bForChange) const;
    ZQPAR::Params* RequireRegion() const;
    ZQPAR::Params* RequireRegionBelowRoot() const;
    void MarkChanged();

    const StorageFiles m_files;
    const bool m_writable;
    const StorageLock m_lock;

    bool m_bTransForChange = false;
    bool m_bDataWasChanged = false;
    ZQPAR::ParamsPtr m_root;
    Region m_region;
};

}  // namespace ZQPRSS

#pragma once

#include <atomic>

#include "std/thr/critical_section.h"
#include "zaz/prss/ss_bulkmode.h"
#include "zaz/prss/storage.h"

namespace ZQPRSS {

/// A member of a settings storage, whose reference count, write store and time-out it shares. The store has one
/// transaction at a time, so every operation here holds the owner's lock.
class CBulkMode final : public SsBulkMode {
public:
    CBulkMode(ZQSTD::ZQBaseQI* owner, ZQSTD::CriticalSection* lock, Storage* store, const std::atomic<int32_t>& timeout)
        : m_owner(owner), m_lock(lock), m_store(store), m_timeout(timeout) {}

    int32_t AddRef() override { return m_owner->AddRef(); }
    int32_t Release() override { return m_owner->Release(); }
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    void EnumAllWSections(sections_t& sections) override;
    void ReadSections(const sections_t& sections, ZQPAR::ArrayValue** ppData) override;
    bool WriteSections(const sections_t& sections, ZQPAR::ArrayValue* pData) override;

private:
    sections_t EnumAllWSectionsI();

    ZQSTD::ZQBaseQI* m_owner;
    ZQSTD::CriticalSection* m_lock;
    Storage* m_store;
    const std::atomic<int32_t>& m_timeout;
};

}  // namespace ZQPRSS

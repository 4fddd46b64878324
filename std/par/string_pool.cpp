#include "std/par/string_pool.h"

#include <algorithm>
#include <cwchar>
#include <memory>

#include "platform/process.h"
#include "platform/text.h"
#include "std/base/pointer.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/err/error.h"
#include "std/memory/shared_heap.h"
#include "std/time/scope_timer.h"

namespace ZQPAR_STRPOOL {
namespace {

constexpr const wchar_t* kModule = L"ZQPARSTR";

constexpr uint32_t kMaxPooledLength = 200;

/// The standard library may round it up.
constexpr size_t kInitialBuckets = 8;

/// Only texts up to this length stay while unused, and count against the maximum size.
constexpr uint32_t kMaxKeptLength = 50;

constexpr uint32_t kEntryOverhead = 22;
constexpr uint32_t kTypicalEntryBytes = 40;
constexpr uint32_t kMinThreshold = 10'000;
constexpr uint32_t kReleasesPerCollection = 32'768;

/// Releases that leave no garbage count towards the next collection only while this bit of their number is clear.
constexpr uint32_t kUncountedReleaseBit = 32;

constinit ZQSTD::CPointer<StringsPool> g_pool;

/// A text may be a password, as connection data carry one, so none is left behind in a freed block.
void FreeEntry(Entry* entry) {
    auto* text = reinterpret_cast<wchar_t*>(entry + 1);
    platform::WipeMemory(text, std::wcslen(text) * sizeof(wchar_t));
    ZQSTD_HeapFree(entry);
}

struct EntryDeleter {
    void operator()(Entry* entry) const { FreeEntry(entry); }
};
using OwnedEntry = std::unique_ptr<Entry, EntryDeleter>;

OwnedEntry NewEntry(std::wstring_view text, uint32_t length, bool pooled) {
    void* block = ZQSTD_HeapAlloc(sizeof(Entry) + (text.size() + 1) * sizeof(wchar_t));
    if (!block)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    OwnedEntry entry(new (block) Entry{pooled ? 2 : 1, length, pooled});
    *std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(entry.get() + 1)) = L'\0';
    return entry;
}

uint32_t LengthOf(const wchar_t* text) {
    return text ? static_cast<uint32_t>(platform::Utf16Length(text)) : Entry::kNullText;
}

Entry* NewPrivateEntry(const wchar_t* text) {
    return NewEntry(text ? text : L"", LengthOf(text), false).release();
}

int32_t Decrement(Entry* entry) {
    const int32_t left = --entry->count;
    if (left < 0)
        ZQSTD_FatalStop();
    return left;
}

void DropReference(Entry* entry) {
    if (Decrement(entry) == 0)
        FreeEntry(entry);
}

uint32_t PooledBytesOf(const Entry* entry) {
    return entry->length <= kMaxKeptLength ? 2 * entry->length + kEntryOverhead : 0;
}

double Kilobytes(uint32_t bytes) {
    return bytes / 1024.0;
}

void DropCollected(Entry* entry) {
    ZQSTD_TRACE(6, kModule, L"Removed string '%ls' from the pool\n", entry->Text());
    if (const int32_t count = entry->count; count != 1) {
        ZQSTD_TRACE(1, kModule, L"\n\nString '%ls' has wrong reference counter (%u)! Possible leak !!!\n\n\n",
                    entry->Text(), count);
    }
    DropReference(entry);
}

}  // namespace

uint32_t HashOfText(std::wstring_view text) {
    uint32_t hash = 0;
    for (platform::Utf16Units units(text); !units.AtEnd();)
        hash = units.Next() + 5 * hash;
    return hash;
}

size_t StringsPool::Hash::operator()(std::wstring_view text) const noexcept {
    return HashOfText(text);
}

StringsPool::StringsPool(bool pooling)
    : m_slots(kInitialBuckets), m_lock(ZQSTD::NewCriticalSection()), m_pooling(pooling) {
    m_slots.max_load_factor(1.0F);
    SetMaxSize(kDefaultMaxSize);
}

StringsPool::~StringsPool() {
    for (const auto& [text, slot] : m_slots)
        DropReference(slot.entry);
}

Entry* StringsPool::Acquire(const wchar_t* text) {
    if (m_pooling) {
        if (const uint32_t length = LengthOf(text); length <= kMaxPooledLength)
            return AcquirePooled(text, length);
    }
    return NewPrivateEntry(text);
}

Entry* StringsPool::Reuse(Slot& slot) {
    ++slot.entry->count;
    slot.unused = false;
    return slot.entry;
}

Entry* StringsPool::AcquirePooled(std::wstring_view text, uint32_t length) {
    {
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        if (const auto found = m_slots.find(text); found != m_slots.end())
            return Reuse(found->second);
    }

    // Allocated outside the lock, so another thread may get there first.
    OwnedEntry fresh = NewEntry(text, length, true);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    const auto [slot, inserted] = m_slots.try_emplace(fresh->Text(), Slot{fresh.get()});
    if (!inserted)
        return Reuse(slot->second);
    ++m_size;
    m_pooledBytes += PooledBytesOf(fresh.get());
    return fresh.release();
}

void StringsPool::Release(Entry* entry) {
    OwnedEntry dead;
    bool counted = false;
    {
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        // Once we let go of an entry that is not in the set, its other holder may free it at any moment.
        const bool inSet = entry->pooled && HoldsNoCS(entry);
        const int32_t left = Decrement(entry);
        if (left == 0) {
            dead.reset(entry);
        } else if (left == 1 && inSet) {
            if (entry->length > kMaxKeptLength || m_pooledBytes >= m_maxSize) {
                EraseNoCS(m_slots.find(entry->Text()));
                dead.reset(entry);
            } else {
                m_bHasGarbage = true;
                counted = true;
            }
        }
        counted |= (++m_releases & kUncountedReleaseBit) == 0;
    }
    if (counted && ++m_countedReleases % kReleasesPerCollection == 0)
        CollectUnlessRunning();
}

bool StringsPool::HoldsNoCS(const Entry* entry) const {
    const auto found = m_slots.find(entry->Text());
    return found != m_slots.end() && found->second.entry == entry;
}

StringsPool::Slots::iterator StringsPool::EraseNoCS(Slots::iterator slot) {
    m_pooledBytes -= PooledBytesOf(slot->second.entry);
    --m_size;
    return m_slots.erase(slot);
}

void StringsPool::SetMaxSize(uint32_t bytes) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_maxSize = bytes;
    m_threshold = std::max(bytes / kTypicalEntryBytes, kMinThreshold);
    TraceLimitsNoCS("ZQPAR_STRPOOL::StringsPool::ResizeHashIfNeededNoCS");
}

void StringsPool::TraceLimitsNoCS(const char* function) const {
    ZQSTD_TRACE(4, kModule, L"%hs: Threshold=%u, MaxSize=%u bytes, bucket_count=%u", function, m_threshold.load(),
                m_maxSize.load(), static_cast<uint32_t>(m_slots.bucket_count()));
}

bool StringsPool::IsWorthCollecting() const {
    return m_bHasGarbage && (m_size >= m_threshold || m_pooledBytes > m_maxSize * 3 / 4);
}

void StringsPool::CollectUnlessRunning() {
    if (!IsWorthCollecting() || m_collecting.exchange(true))
        return;
    const ZQSTD::ScopeExit finish([this] {
        if (!m_collecting.exchange(false))
            ZQSTD_Terminate();
    });
    CollectGarbage();
}

bool StringsPool::CollectGarbage() {
    if (!IsWorthCollecting())
        return false;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPAR_STRPOOL::StringsPool::CollectGarbage", 4);
    ZQSTD_TRACE(4, kModule, L"Size of string pool is %lf Kb (%u strings), m_bHasGarbage=%u\n", Kilobytes(m_pooledBytes),
                Size(), m_bHasGarbage.load());
    const Sweep sweep = SweepUnused();
    ZQSTD_TRACE(4, kModule, L"New size of string pool is %lf Kb (%u strings); nRemoved=%u, nNotUsed=%u\n",
                Kilobytes(m_pooledBytes), Size(), static_cast<uint32_t>(sweep.removed.size()), sweep.marked);
    for (Entry* entry : sweep.removed)
        DropCollected(entry);
    return true;
}

StringsPool::Sweep StringsPool::SweepUnused() {
    Sweep sweep;
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    if (!m_bHasGarbage)
        return sweep;
    TraceLimitsNoCS("ZQPAR_STRPOOL::StringsPool::CollectGarbage");
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        Slot& slot = it->second;
        if (slot.entry->count != 1) {
            ++it;
        } else if (slot.unused) {
            sweep.removed.push_back(slot.entry);
            it = EraseNoCS(it);
        } else {
            slot.unused = true;
            ++sweep.marked;
            ++it;
        }
    }
    m_bHasGarbage = sweep.marked != 0 || !sweep.removed.empty();
    return sweep;
}

void CreateProcessPool() {
    g_pool = std::make_unique<StringsPool>();
}

void DestroyProcessPool() {
    g_pool.reset();
}

Entry* AcquireEntry(const wchar_t* text) {
    return g_pool ? g_pool->Acquire(text) : NewPrivateEntry(text);
}

void ReleaseEntry(Entry* entry) {
    // A private entry needs neither the pool nor its lock, so static objects may hold one until the process ends.
    if (entry->pooled && g_pool)
        g_pool->Release(entry);
    else
        DropReference(entry);
}

}  // namespace ZQPAR_STRPOOL

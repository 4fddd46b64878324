#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "std/thr/critical_section.h"

namespace ZQPAR_STRPOOL {

/// A counted text. Its characters follow it in the same block.
struct Entry {
    static constexpr uint32_t kNullText = UINT32_MAX;

    const wchar_t* Text() const { return length == kNullText ? L"" : reinterpret_cast<const wchar_t*>(this + 1); }

    std::atomic<int32_t> count;
    uint32_t length;  ///< In UTF-16 units.
    bool pooled;      ///< Made for a pool's set, which counts as one of its holders.
};

/// The pool's hash, h = unit + 5h over the text's UTF-16 units, so that it is the same whatever `wchar_t` holds.
uint32_t HashOfText(std::wstring_view text);

/// Hands out counted copies of texts. With pooling, equal texts share one copy, and short ones stay for a while
/// after their last use. Any thread may use it. Entries may outlive their pool.
class StringsPool {
public:
    static constexpr uint32_t kDefaultMaxSize = 10 * 1024 * 1024;

    explicit StringsPool(bool pooling = false);
    StringsPool(const StringsPool&) = delete;
    StringsPool& operator=(const StringsPool&) = delete;
    ~StringsPool();

    /// An entry with one reference for the caller. Never null.
    Entry* Acquire(const wchar_t* text);
    void Release(Entry* entry);

    /// How many bytes of short texts may stay. The number of entries that starts collections follows from it.
    void SetMaxSize(uint32_t bytes);

    /// Frees the entries that two collections in a row have found unused. False when the pool is too small, or too
    /// busy, for that to be worth a walk.
    bool CollectGarbage();

    uint32_t Size() const { return m_size; }

private:
    struct Slot {
        Entry* entry;
        bool unused = false;
    };

    struct Hash {
        size_t operator()(std::wstring_view text) const noexcept;
    };

    using Slots = std::unordered_map<std::wstring_view, Slot, Hash>;

    struct Sweep {
        std::vector<Entry*> removed;
        uint32_t marked = 0;
    };

    static Entry* Reuse(Slot& slot);
    Entry* AcquirePooled(std::wstring_view text, uint32_t length);
    bool HoldsNoCS(const Entry* entry) const;
    Slots::iterator EraseNoCS(Slots::iterator slot);
    bool IsWorthCollecting() const;
    void CollectUnlessRunning();
    Sweep SweepUnused();
    void TraceLimitsNoCS(const char* function) const;

    Slots m_slots;
    std::atomic<uint32_t> m_size{0};
    ZQSTD::CAutoPtr<ZQSTD::CriticalSection> m_lock;
    std::atomic<uint32_t> m_countedReleases{0};
    uint32_t m_releases = 0;
    std::atomic<uint32_t> m_pooledBytes{0};
    std::atomic<uint32_t> m_maxSize{0};
    std::atomic<uint32_t> m_threshold{0};
    std::atomic<bool> m_collecting{false};
    const bool m_pooling;
    std::atomic<bool> m_bHasGarbage{false};
};

/// The runtime base builds and destroys the process's pool.
void CreateProcessPool();
void DestroyProcessPool();

/// These use the process's pool, and plain private entries while there is none.
Entry* AcquireEntry(const wchar_t* text);
void ReleaseEntry(Entry* entry);

}  // namespace ZQPAR_STRPOOL

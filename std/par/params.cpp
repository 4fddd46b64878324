/*
 * Implements the container of named values as a sorted map from pooled names to counted value
 * pointers. Every public operation that touches the container's own entries first takes a guard on
 * its usage counter: SharedUse for reading, ExclusiveUse for writing. The guards do not make
 * threads wait; they stop the process when a use overlaps a write. Stored values are shared by
 * reference, and only Clone, Duplicate and CopyFrom make new ones. Containers come from
 * MakeParams, which needs the module to be started.
 */
#include "std/par/params.h"

#include <map>

#include "std/base/query.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/memory/heap_string.h"
#include "std/par/module.h"
#include "std/par/values.h"

namespace ZQPAR {
namespace {

/// The number of readers inside a container, or kWriting. It detects misuse and never waits.
using UsageCounter = std::atomic<int32_t>;
constexpr int32_t kWriting = -1;

// Counts one reader in for a scope. Readers may overlap, on one thread or several.
class SharedUse {
public:
    explicit SharedUse(UsageCounter& usage) : m_usage(usage) {
        // The old value decides: 0 or more means no writer is inside, while -1 means that one is.
        if (m_usage++ < 0)
            ZQSTD_Terminate();
    }
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;
    ~SharedUse() { --m_usage; }

private:
    UsageCounter& m_usage;
};

// Claims the container for one writer, on the condition that nobody is inside, not even a reader
// on the same thread.
class ExclusiveUse {
public:
    explicit ExclusiveUse(UsageCounter& usage, const std::atomic<bool>& readOnly) : m_usage(usage) {
        // The exchange sets the mark and tests for others in one atomic step. An old value of 2
        // means two readers, -1 another writer, and both end the process.
        if (m_usage.exchange(kWriting) != 0)
            ZQSTD_Terminate();
        // Every change passes here, which is what makes the read-only flag binding.
        if (readOnly)
            ZQSTD_FatalStop();
    }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;
    // Takes the counter from -1 back to 0, also when the write ends in an exception.
    ~ExclusiveUse() { ++m_usage; }

private:
    UsageCounter& m_usage;
};

void CheckName(const wchar_t* name) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(name), name);
}

void CheckEntry(const wchar_t* name, const Value* value) {
    ZQSTD_CHECK(value, value);
    CheckName(name);
}

ValuePtr CloneOf(Value* value) {
    ValuePtr copy;
    value->Clone(copy.Out());
    return copy;
}

// Copies the containers and shares the rest: a plain value gets one more holder, a nested
// container is duplicated all the way down, and a params value without a container stays without
// one.
ValuePtr DuplicateOf(Value* value) {
    ParamsValue* nested = ValueAs<ParamsValue>(value);
    if (!nested)
        return value;
    ParamsPtr copy;
    if (Params* params = nested->GetValue())
        params->Duplicate(copy.Out());
    return MakeParamsValue(copy);
}

class CParamsImpl : public Params, public EnumValues {
public:
    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<EnumValues, Params>(this, szTypeName, ppObject);
    }

    void Clone(Params** ppParams) override { Copy(CloneOf, ppParams); }
    void Duplicate(Params** ppParams) override { Copy(DuplicateOf, ppParams); }

    // Orders by size first, then entry by entry by name and value. {a, b} and {z} are decided by 2
    // against 1, without a look at the names.
    int Compare(Params* pParams) override {
        ZQSTD_CHECK(pParams, pParams);
        const SharedUse use(m_usage);
        const Entries& others = EntriesOf(pParams);
        int order = SignOf(m_entries.size() <=> others.size());
        // Checking one end is enough, as the loop is entered only with equal sizes.
        for (auto mine = m_entries.cbegin(), other = others.begin(); order == 0 && other != others.end();
             ++mine, ++other) {
            order = SignOf(mine->first <=> other->first);
            if (order == 0)
                order = mine->second->Compare(other->second);
        }
        return order;
    }

    void AddValue(const wchar_t* name, Value* value) override {
        CheckEntry(name, value);
        const ExclusiveUse use = BeginWrite();
        // try_emplace leaves an existing entry alone, so the old value is still there when the
        // exception is thrown.
        if (!m_entries.try_emplace(pooled_str_t(name), value).second)
            ZQERR_THROW(kModule, ErrAlreadyExists, name);
    }

    void ReplaceValue(const wchar_t* name, Value* value) override {
        CheckEntry(name, value);
        const ExclusiveUse use = BeginWrite();
        if (const auto entry = Find(name); entry != m_entries.end())
            entry->second = value;
        else
            m_entries.emplace(pooled_str_t(name), value);
    }

    bool DeleteValue(const wchar_t* name, bool bThrow) override {
        CheckName(name);
        const ExclusiveUse use = BeginWrite();
        // With bThrow a missing name is an exception, without it the result is false.
        const auto entry = bThrow ? FindExisting(name) : Find(name);
        if (entry == m_entries.end())
            return false;
        m_entries.erase(entry);
        return true;
    }

    // Changes an existing entry only; a missing name throws ErrNotExist.
    void SetValue(const wchar_t* name, Value* value) override {
        CheckEntry(name, value);
        const ExclusiveUse use = BeginWrite();
        FindExisting(name)->second = value;
    }

    void GetValue(const wchar_t* name, Value** ppValue) override {
        if (!GetValueNoThrow(name, ppValue))
            ZQERR_THROW(kModule, ErrNotExist, name);
    }

    bool GetValueNoThrow(const wchar_t* name, Value** ppValue) override {
        ZQSTD_CHECK_OUT(ppValue);
        CheckName(name);
        const SharedUse use(m_usage);
        const auto entry = Find(name);
        return entry != m_entries.end() && entry->second.CopyTo(ppValue);
    }

    // The names come out in the order of the map, not in the order in which they were added.
    void GetNames(ZQSTD::HeapWstrArray& names) override {
        const SharedUse use(m_usage);
        ZQSTD::HeapWstrArray::Allocate(m_entries.size(), names);
        size_t index = 0;
        for (const auto& [name, value] : m_entries)
            names.Set(index++, name.c_str());
    }

    void Clear() override {
        const ExclusiveUse use = BeginWrite();
        m_entries.clear();
    }

    bool DoesExist(const wchar_t* name) override {
        CheckName(name);
        const SharedUse use(m_usage);
        return Find(name) != m_entries.end();
    }

    void CopyFrom(Params* pSrc) override {
        // The entry that is replaced may be the source's only other holder.
        const ParamsPtr source = pSrc;
        const ExclusiveUse use = BeginWrite();
        ZQSTD_CHECK(pSrc, pSrc);
        // Entries of the same name are overwritten and the others stay. The values are cloned, so
        // later changes to the source's values do not show here.
        for (const auto& [name, value] : EntriesOf(source))
            m_entries.insert_or_assign(name, CloneOf(value));
    }

    void MoveFrom(Params* pSrc) override {
        const ParamsPtr source = pSrc;
        const ExclusiveUse use = BeginWrite();
        ZQSTD_CHECK(pSrc, pSrc);
        // Without this return, the Clear below would meet this container's own write mark and end
        // the process.
        if (pSrc == this)
            return;
        for (const auto& [name, value] : EntriesOf(source))
            m_entries.insert_or_assign(name, value);
        // Clearing takes the source's own write guard, so the source must be neither in use nor
        // read-only.
        source->Clear();
    }

    size_t GetSize() override {
        const SharedUse use(m_usage);
        return m_entries.size();
    }

    // Marks this container and those in its params values, at every depth. A reader's guard is
    // enough, as the flag is atomic and the map is not changed.
    void MakeReadOnly() override {
        const SharedUse use(m_usage);
        m_readOnly = true;
        for (const auto& [name, value] : m_entries) {
            if (ParamsValue* nested = ValueAs<ParamsValue>(value); nested && nested->GetValue())
                nested->GetValue()->MakeReadOnly();
        }
    }

    // The callback runs inside the reader's guard: it may read this container, but writing to it
    // would end the process. Name and value are lent for the call.
    void Enumerate(EnumValuesCallback* pCallback) override {
        ZQSTD_CHECK(pCallback, pCallback);
        const SharedUse use(m_usage);
        for (const auto& [name, value] : m_entries)
            pCallback->OnValue(name.c_str(), value);
    }

private:
    using Entries = std::map<pooled_str_t, ValuePtr>;

    /// There is no other class of containers.
    static Entries& EntriesOf(Params* params) { return static_cast<CParamsImpl*>(params)->m_entries; }

    // Returned as an unnamed object, the guard is built directly in the caller's variable, which
    // is why it needs no copy or move.
    ExclusiveUse BeginWrite() { return ExclusiveUse(m_usage, m_readOnly); }

    // A borrowed key takes no pool entry, so looking up unknown names does not fill the pool.
    Entries::iterator Find(const wchar_t* name) { return m_entries.find(pooled_str_t::Borrow(name)); }

    Entries::iterator FindExisting(const wchar_t* name) {
        const auto entry = Find(name);
        if (entry == m_entries.end())
            ZQERR_THROW(kModule, ErrNotExist, name);
        return entry;
    }

    // `copyOf` decides between deep and shared values. The result is passed out only when
    // complete, so an exception drops the partial copy.
    void Copy(ValuePtr (*copyOf)(Value*), Params** ppParams) {
        ZQSTD_CHECK_OUT(ppParams);
        const SharedUse use(m_usage);
        ParamsPtr copy = MakeParams();
        Entries& entries = EntriesOf(copy);
        // The entries arrive sorted, so each belongs at the end and the hint saves a search.
        for (const auto& [name, value] : m_entries)
            entries.emplace_hint(entries.end(), name, copyOf(value));
        *ppParams = copy.Detach();
    }

    UsageCounter m_usage{0};
    Entries m_entries;
    // Nothing in the class sets this back to false.
    std::atomic<bool> m_readOnly{false};
};

}  // namespace

ParamsPtr MakeParams() {
    CheckStarted();
    return ZQSTD::MakeObject<CParamsImpl>();
}

}  // namespace ZQPAR

void ZQPAR_CreateParams(ZQPAR::Params** ppParams) {
    ZQSTD_CHECK_OUT(ppParams);
    *ppParams = ZQPAR::MakeParams().Detach();
}

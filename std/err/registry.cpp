/*
 * Keeps the registered message texts for the whole process, one table for descriptions and one for
 * localizations, each keyed by module and number and guarded by its own mutex. The public
 * functions fill and clear the tables; BuildError and the localization code read them through
 * FindDescription and FindLocTemplate.
 */
#include <map>
#include <mutex>

#include "std/base/immortal.h"
#include "std/base/localization.h"
#include "std/conv/conv.h"
#include "std/err/error_impl.h"
#include "std/memory/heap_string.h"

namespace ZQERR {
namespace {

/// Texts by module and id.
class TextTables {
public:
    // Stores the pointers, not the characters, so the texts must live until Unregister. A second
    // call for a module adds to its entries, and a repeated id takes the later text.
    void Register(const wchar_t* module, std::span<const TableEntry> table) {
        const std::lock_guard lock(m_mutex);
        for (const TableEntry& entry : table)
            m_modules[ZQSTD::OrEmpty(module)][entry.id] = ZQSTD::OrEmpty(entry.text);
    }

    void Unregister(const wchar_t* module) {
        const std::lock_guard lock(m_mutex);
        m_modules.erase(ZQSTD::OrEmpty(module));
    }

    // The returned string is a copy made under the lock, so an Unregister right afterwards does
    // not affect it. An unknown module or id gives an empty one.
    std::wstring Find(const wchar_t* module, int id) {
        const std::lock_guard lock(m_mutex);
        const auto table = m_modules.find(ZQSTD::OrEmpty(module));
        if (table == m_modules.end())
            return {};
        const auto entry = table->second.find(id);
        return entry != table->second.end() ? entry->second : L"";
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::map<int, const wchar_t*>, std::less<>> m_modules;
};

// Kept apart because the same module and number may stand for a different text in each.
struct Registry {
    TextTables descriptions;
    TextTables localizations;
};

Registry& GetRegistry() {
    return ZQSTD::Immortal<Registry>();
}

}  // namespace

std::wstring FindDescription(const wchar_t* module, int code) {
    return GetRegistry().descriptions.Find(module, code);
}

// The registered text passes through LocalizeString; the default is returned as it is, and a null
// default becomes an empty string.
std::wstring FindLocTemplate(const wchar_t* module, int id, const wchar_t* defaultText) {
    const std::wstring text = ZQSTD::LocalizeString(GetRegistry().localizations.Find(module, id).c_str());
    return text.empty() ? ZQSTD::OrEmpty(defaultText) : text;
}

}  // namespace ZQERR

void ZQERR_RegisterDescriptions(const wchar_t* module, std::span<const ZQERR::TableEntry> table) {
    ZQERR::GetRegistry().descriptions.Register(module, table);
}

void ZQERR_RegisterLocalizations(const wchar_t* module, std::span<const ZQERR::TableEntry> table) {
    ZQERR::GetRegistry().localizations.Register(module, table);
}

void ZQERR_UnregisterDescriptions(const wchar_t* module) {
    ZQERR::GetRegistry().descriptions.Unregister(module);
}

void ZQERR_UnregisterLocalizations(const wchar_t* module) {
    ZQERR::GetRegistry().localizations.Unregister(module);
}

void ZQERR_GetLocTemplate(const wchar_t* module, int id, ZQSTD::HeapWstr* out, const wchar_t* defaultText) {
    ZQSTD_CHECK(out, out);
    out->Assign(ZQERR::FindLocTemplate(module, id, defaultText).c_str());
}

#include "std/gfhres/resources.h"

#include "std/base/immortal.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/err/catch.h"

namespace GFHRES {
namespace {

constexpr const wchar_t* kModule = L"GFHRESAPI";
constexpr uint32_t kUnregisterPollMs = 1000;

[[noreturn]] void ThrowNotFound(const wchar_t* name) {
    ZQERR_THROW_TEXT(kModule, ZQSTD::ErrNotFound, L"gfhres-resource \"%ls\" not found", name);
}

}  // namespace

namespace DETAILS {

RegisteredResources& RegisteredResources::Instance() {
    return ZQSTD::Immortal<RegisteredResources>();
}

void RegisteredResources::Register(const wchar_t* szwModuleName, const ResourceEntry* pEntries, size_t count) {
    ZQSTD_ASSERT(szwModuleName != nullptr);
    ZQSTD_ASSERT(pEntries != nullptr);
    Module module;
    decltype(m_owners) owners;
    for (size_t i = 0; i < count; ++i) {
        ZQSTD_ASSERT(pEntries[i].m_szwResName != nullptr);
        module.entries[pEntries[i].m_szwResName] = &pEntries[i];
        owners[&pEntries[i]] = szwModuleName;
    }

    const std::lock_guard lock(m_mutex);
    if (!m_modules.try_emplace(szwModuleName, std::move(module)).second)
        ZQERR_THROW_TEXT(kModule, ZQSTD::ErrObjectExists, L"gfhres-resource module \"%ls\" already exists",
                         szwModuleName);
    m_owners.merge(owners);
}

void RegisteredResources::Unregister(const wchar_t* szwModuleName) try {
    ZQSTD_ASSERT(szwModuleName != nullptr);
    while (!TryUnregister(szwModuleName))
        ZQSTD_Sleep(kUnregisterPollMs);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

bool RegisteredResources::TryUnregister(const wchar_t* szwModuleName) {
    const std::lock_guard lock(m_mutex);
    const auto module = m_modules.find(szwModuleName);
    if (module == m_modules.end())
        return true;
    if (module->second.uses > 0)
        return false;
    std::erase_if(m_owners, [&](const auto& owner) { return owner.second == module->first; });
    m_modules.erase(module);
    return true;
}

RegisteredResources::Module& RegisteredResources::FindModule(const wchar_t* szwModuleName) {
    ZQSTD_ASSERT(szwModuleName != nullptr);
    const auto module = m_modules.find(szwModuleName);
    if (module == m_modules.end())
        ThrowNotFound(szwModuleName);
    return module->second;
}

const ResourceEntry* RegisteredResources::Lock(const wchar_t* szwModuleName, const wchar_t* szwResName) {
    ZQSTD_ASSERT(szwResName != nullptr);
    const std::lock_guard lock(m_mutex);
    Module& module = FindModule(szwModuleName);
    const auto entry = module.entries.find(szwResName);
    if (entry == module.entries.end())
        ThrowNotFound(szwResName);
    ++module.uses;
    return entry->second;
}

void RegisteredResources::Unlock(const ResourceEntry* pEntry) try {
    const std::lock_guard lock(m_mutex);
    if (const auto owner = m_owners.find(pEntry); owner != m_owners.end())
        --m_modules.at(owner->second).uses;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

}  // namespace DETAILS

std::string GetResourceAsString(const wchar_t* szResource) try {
    auto& resources = DETAILS::RegisteredResources::Instance();
    const ResourceEntry* const entry = resources.Lock(kProgramModule, szResource);
    const ZQSTD::ScopeExit unlock([&] { resources.Unlock(entry); });
    ZQSTD_ASSERT_TEXT(entry->m_pData, "szResource");
    return {static_cast<const char*>(entry->m_pData), entry->m_nSize};
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
    return {};
}

ModuleResources::ModuleResources(const wchar_t* szwModuleName, std::span<const ResourceEntry> entries)
    : m_module(szwModuleName) {
    DETAILS::RegisteredResources::Instance().Register(szwModuleName, entries.data(), entries.size());
}

ModuleResources::~ModuleResources() {
    DETAILS::RegisteredResources::Instance().Unregister(m_module);
}

}  // namespace GFHRES

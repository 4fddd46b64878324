#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <span>
#include <string>

/// Named blocks of data that a module carries in the program file. Any thread may use them.
namespace GFHRES {

/// The module name under which the program registers its own blocks.
inline constexpr const wchar_t* kProgramModule = L"DBEXEC";

struct ResourceEntry {
    const wchar_t* m_szwResName;
    const wchar_t* m_szwResType;
    const void* m_pData;
    size_t m_nSize;
};

/// The bytes of one of the program's blocks. A failure is traced and gives an empty text.
std::string GetResourceAsString(const wchar_t* szResource);

/// Keeps a module's table registered for a scope. The name and the table must outlive it.
class ModuleResources {
public:
    ModuleResources(const wchar_t* szwModuleName, std::span<const ResourceEntry> entries);
    ModuleResources(const ModuleResources&) = delete;
    ModuleResources& operator=(const ModuleResources&) = delete;
    ~ModuleResources();

private:
    const wchar_t* m_module;
};

namespace DETAILS {

/// The process's tables. Its errors have the module "GFHRESAPI" and the codes of ZQSTD.
class RegisteredResources {
public:
    static RegisteredResources& Instance();

    /// Error 1224 when the module is registered already. A failure changes nothing.
    void Register(const wchar_t* szwModuleName, const ResourceEntry* pEntries, size_t count);

    /// Waits until none of the module's entries is locked.
    void Unregister(const wchar_t* szwModuleName);

    /// The entry, which stays registered until Unlock. Error 1186 when the module or the name is unknown.
    const ResourceEntry* Lock(const wchar_t* szwModuleName, const wchar_t* szwResName);
    void Unlock(const ResourceEntry* pEntry);

private:
    struct Module {
        std::map<std::wstring, const ResourceEntry*> entries;
        int uses = 0;
    };

    Module& FindModule(const wchar_t* szwModuleName);
    bool TryUnregister(const wchar_t* szwModuleName);

    std::mutex m_mutex;
    std::map<std::wstring, Module> m_modules;
    std::map<const ResourceEntry*, std::wstring> m_owners;
};

}  // namespace DETAILS
}  // namespace GFHRES

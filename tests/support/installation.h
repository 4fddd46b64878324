#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/process.h"
#include "std/startup/suffix.h"
#include "tests/support/files.h"

namespace support {

/// Writes a registry value as an administrator would. `path` lies below Software/TalvorenLab/Components.
inline void WriteComponentValue(const std::string& path, std::string_view text) {
    WriteFile(platform::AllUsersProfile() + "/TalvorenLab/registry/Software/TalvorenLab/Components/" + path, text);
}

/// Sets the instance suffix for a scope.
class ScopedSuffix {
public:
    explicit ScopedSuffix(const wchar_t* suffix) { ZQSTD::SetLlSuffix(suffix); }
    ScopedSuffix(const ScopedSuffix&) = delete;
    ScopedSuffix& operator=(const ScopedSuffix&) = delete;
    ~ScopedSuffix() { ZQSTD::SetLlSuffix(m_previous.c_str()); }

private:
    std::wstring m_previous = ZQSTD::GetLlSuffix();
};

/// An argument vector: a program name, then the arguments.
class Arguments {
public:
    Arguments(std::initializer_list<const wchar_t*> arguments) {
        for (const wchar_t* argument : arguments)
            m_argv.insert(m_argv.end() - 1, const_cast<wchar_t*>(argument));
    }

    wchar_t** Get() const { return const_cast<wchar_t**>(m_argv.data()); }

private:
    std::vector<wchar_t*> m_argv{const_cast<wchar_t*>(L"tool"), nullptr};
};

}  // namespace support

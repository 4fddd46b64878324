#pragma once

#include <optional>
#include <string>

#include "tests/support/files.h"

namespace support {

/// Sets or unsets a variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

/// An empty %ALLUSERSPROFILE% for a scope, and so a fresh registry and data root.
class FreshProfile : public TempDir {
    ScopedEnv m_variable{"ALLUSERSPROFILE", Path()};
};

/// A new folder on another file system than TMPDIR's.
TempDir TempDirOnOtherFileSystem();

}  // namespace support

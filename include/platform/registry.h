#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

/// A value that is malformed, or not of the type that was asked for.
inline constexpr ErrorCode kBadConfiguration = 1610;

struct RegistryValue {
    enum class Type { String, ExpandString, Dword, Qword, Binary };

    /// The number that the text spells, whatever its type. `number` is written only on success.
    ErrorCode ToNumber(uint32_t& number) const;
    ErrorCode ToNumber(uint64_t& number) const;

    Type type = Type::String;
    std::string bytes;  ///< UTF-8 text for every type but Binary.
};

/// One key of the machine's registry, the tree below %ALLUSERSPROFILE%/TalvorenLab/registry.
///
/// A key is a folder and a value is a UTF-8 text file in it. The file holds "string:", "expand:", "dword:", "qword:"
/// (decimal, or hexadecimal after "0x") or "binary:" (hexadecimal digits) and then the data; any other text is a
/// string as it stands. One line end at the end of the file is not part of the value.
///
/// Names are UTF-8 and ignore case. A path is cut at '\' and '/', and its empty components collapse. The names "."
/// and "..", and a value name with a '/', are kInvalidParameter.
class Registry {
public:
    /// Creates nothing: a missing key is kFileNotFound. A failure leaves the object as it was.
    ErrorCode Open(std::string_view path);

    /// The same, creating the keys that are missing.
    ErrorCode Create(std::string_view path);

    void Close() { m_folder.clear(); }

    ErrorCode Read(std::string_view name, RegistryValue& value) const;

    /// Readers see the old value or the new one. A file that is replaced keeps its mode.
    ErrorCode Write(std::string_view name, const RegistryValue& value) const;

private:
    ErrorCode Walk(std::string_view path, bool create);
    ErrorCode CheckAccess(std::string_view name) const;

    std::string m_folder;
};

}  // namespace platform

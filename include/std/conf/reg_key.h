#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace ZQSTD {

/// One key of the machine's registry; platform/registry.h says how it is stored. Every call returns a system error
/// number, 0 on success. A missing key or value is platform::kFileNotFound, a value of another type
/// platform::kBadConfiguration.
class RegKey {
public:
    /// When these fail, the key that was held stays.
    platform::ErrorCode Open(std::wstring_view path);
    platform::ErrorCode Create(std::wstring_view path);

    void Close() { m_key.Close(); }

    /// A string that is a decimal or "0x" number reads as that number. `*value` is written only on success.
    platform::ErrorCode QueryDwordValue(std::wstring_view name, uint32_t* value) const;
    platform::ErrorCode QueryQwordValue(std::wstring_view name, uint64_t* value) const;

    /// These leave `value` empty when they fail. No %NAME% is expanded.
    platform::ErrorCode QueryStringValue(std::wstring& value, std::wstring_view name) const;
    platform::ErrorCode QueryBinaryValue(std::string& value, std::wstring_view name) const;

    platform::ErrorCode SetDwordValue(std::wstring_view name, uint32_t value) const;
    platform::ErrorCode SetQwordValue(std::wstring_view name, uint64_t value) const;
    platform::ErrorCode SetStringValue(std::wstring_view name, std::wstring_view value) const;
    platform::ErrorCode SetBinaryValue(std::wstring_view name, std::string_view bytes) const;

private:
    platform::Registry m_key;
};

}  // namespace ZQSTD

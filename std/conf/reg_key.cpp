/*
 * Gives the platform registry an interface of wide strings and typed values. Names and strings are
 * converted to UTF-8 on the way in and back on the way out, and the results of the registry calls
 * are returned as error codes.
 */
#include "std/conf/reg_key.h"

#include "std/conv/conv.h"

namespace ZQSTD {
namespace {

using platform::ErrorCode;
using platform::RegistryValue;
using Type = RegistryValue::Type;

// If the read fails, number is not touched, so a default put there by the caller survives.
template <class Number>
ErrorCode QueryNumber(const platform::Registry& key, std::wstring_view name, Number& number) {
    RegistryValue stored;
    const ErrorCode error = key.Read(WideToUtf8(name), stored);
    return error ? error : stored.ToNumber(number);
}

}  // namespace

ErrorCode RegKey::Open(std::wstring_view path) {
    return m_key.Open(WideToUtf8(path));
}

ErrorCode RegKey::Create(std::wstring_view path) {
    return m_key.Create(WideToUtf8(path));
}

ErrorCode RegKey::QueryDwordValue(std::wstring_view name, uint32_t* value) const {
    return QueryNumber(m_key, name, *value);
}

ErrorCode RegKey::QueryQwordValue(std::wstring_view name, uint64_t* value) const {
    return QueryNumber(m_key, name, *value);
}

// The result is cleared first, so it is empty after an error. Only the two string types are
// accepted, and the text ends at the first zero byte: "ab\0cd" reads as "ab".
ErrorCode RegKey::QueryStringValue(std::wstring& value, std::wstring_view name) const {
    value.clear();
    RegistryValue stored;
    if (const ErrorCode error = m_key.Read(WideToUtf8(name), stored))
        return error;
    if (stored.type != Type::String && stored.type != Type::ExpandString)
        return platform::kBadConfiguration;
    value = Utf8ToWide(stored.bytes.substr(0, stored.bytes.find('\0')));
    return platform::kSuccess;
}

ErrorCode RegKey::QueryBinaryValue(std::string& value, std::wstring_view name) const {
    value.clear();
    RegistryValue stored;
    if (const ErrorCode error = m_key.Read(WideToUtf8(name), stored))
        return error;
    // An empty value passes whatever its type, and reads as no bytes.
    if (stored.type != Type::Binary && !stored.bytes.empty())
        return platform::kBadConfiguration;
    value = std::move(stored.bytes);
    return platform::kSuccess;
}

// Numbers are handed over as decimal text with the type beside it: 255 goes in as "255".
ErrorCode RegKey::SetDwordValue(std::wstring_view name, uint32_t value) const {
    return m_key.Write(WideToUtf8(name), {Type::Dword, std::to_string(value)});
}

ErrorCode RegKey::SetQwordValue(std::wstring_view name, uint64_t value) const {
    return m_key.Write(WideToUtf8(name), {Type::Qword, std::to_string(value)});
}

ErrorCode RegKey::SetStringValue(std::wstring_view name, std::wstring_view value) const {
    return m_key.Write(WideToUtf8(name), {Type::String, WideToUtf8(value)});
}

ErrorCode RegKey::SetBinaryValue(std::wstring_view name, std::string_view bytes) const {
    return m_key.Write(WideToUtf8(name), {Type::Binary, std::string(bytes)});
}

}  // namespace ZQSTD

#pragma once

#include <string>
#include <string_view>

#include "server/db/value.h"

namespace ZQDB {

/// The types that convert into each other.
enum class ValueKind { Null, Numeric, Floating, Time, String, Binary, Unknown };

constexpr ValueKind KindOf(dbvalue_type_t type) {
    if (type == dbvtEmpty)
        return ValueKind::Null;
    if ((type >= dbvtInt8 && type <= dbvtUInt64) || type == dbvtBool)
        return ValueKind::Numeric;
    if (type == dbvtSingle || type == dbvtDouble)
        return ValueKind::Floating;
    if (type == dbvtDateTime)
        return ValueKind::Time;
    if (type >= dbvtChar && type <= dbvtNVarChar)
        return ValueKind::String;
    return type == dbvtBinary || type == dbvtVarBinary ? ValueKind::Binary : ValueKind::Unknown;
}

/// The content of one value. Text is kept in UTF-8. The Borrow setters copy nothing, so their bytes must outlive the
/// content; the buffer of the others is kept for the next content. The readers do not check the type.
class ValueData {
public:
    void SetNull() { Start(dbvtEmpty); }

    /// Any Numeric type. A dbvtUInt64 is passed as its bits.
    void SetInteger(int64_t value, dbvalue_type_t type) {
        Start(type);
        m_integer = value;
    }

    void SetDouble(double value, dbvalue_type_t type = dbvtDouble) {
        Start(type);
        m_real = value;
    }

    void SetDateTime(ZQSTD::precise_time_t value) {
        Start(dbvtDateTime);
        m_time = value;
    }

    void SetWstring(std::wstring_view text, dbvalue_type_t type = dbvtNVarChar);

    void SetBinary(std::string_view bytes, dbvalue_type_t type = dbvtVarBinary) { Buffer(type) = bytes; }

    /// Makes this an empty text or binary, and hands out its bytes to be filled in.
    std::string& Buffer(dbvalue_type_t type) {
        Start(type);
        m_isBuffered = true;
        m_buffer.clear();
        return m_buffer;
    }

    void BorrowUtf8(std::string_view text) { Borrow(text, dbvtNVarChar); }
    void BorrowBinary(std::string_view bytes) { Borrow(bytes, dbvtVarBinary); }

    /// A dbvtDouble with its exact digits, in the form of DbValue::GetDecimalText.
    void BorrowDecimal(std::string_view digits) { Borrow(digits, dbvtDouble); }

    /// Copies whatever was borrowed.
    void Own();

    dbvalue_type_t Type() const { return m_type; }
    int64_t Integer() const { return m_integer; }
    ZQSTD::precise_time_t DateTime() const { return m_time; }
    std::wstring Wstring() const;

    /// A decimal beyond the range of a double raises ZQSTD 1198.
    double Double() const;

    /// The text, the binary or the digits of a decimal; empty for the rest.
    std::string_view Bytes() const { return m_isBuffered ? m_buffer : m_borrowed; }

private:
    void Start(dbvalue_type_t type) {
        m_type = type;
        m_borrowed = {};
        m_isBuffered = false;
        m_wide.clear();
    }

    void Borrow(std::string_view bytes, dbvalue_type_t type) {
        Start(type);
        m_borrowed = bytes;
    }

    dbvalue_type_t m_type = dbvtEmpty;
    bool m_isBuffered = false;
    int64_t m_integer = 0;
    double m_real = 0;
    ZQSTD::precise_time_t m_time;
    std::string_view m_borrowed;
    std::string m_buffer;

    /// A text as it was given. UTF-8 cannot carry a malformed one, which must be refused rather than altered.
    std::wstring m_wide;
};

}  // namespace ZQDB

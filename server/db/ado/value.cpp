/*
 * Converts database Variants into typed values and params values, and writes typed values back to
 * command parameters. A read goes through EnsureLoaded, which asks get_Value, derives the type
 * with TypeOf and keeps both; the getters then test what was loaded and refuse a mismatch instead
 * of converting it. A write goes through Store, which drops the loaded state, hands the Variant to
 * put_Value and keeps it with the type the caller named. The derived classes supply get_Value and
 * put_Value for a field or a parameter. Texts, digits and chunks are cached beside the Variant,
 * and ClearValue drops them together with it.
 */
#include "server/db/ado/value.h"

#include <charconv>
#include <limits>

#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/backend/value.h"
#include "server/db/calendar.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/value.h"

namespace ZQPAR {

using platform::ado::Variant;
using namespace platform::ado;

// Drops one decimal digit per step of scale, so magnitude 12345 with scale 2 and the negative flag
// gives -123. The range is tested after the division: a magnitude beyond 64 bits still passes if
// its whole part fits.
int64_t Decimal2Int64(const Decimal& d) {
    unsigned __int128 whole = d.magnitude;
    for (int i = 0; i < d.scale; ++i)
        whole /= 10;
    // The negative side reaches one further, to 9223372036854775808, which is the magnitude of the
    // smallest int64_t.
    if (whole > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0))
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    // The negation runs in 128 bits because that smallest value has no positive counterpart in
    // int64_t.
    return d.negative ? static_cast<int64_t>(-static_cast<__int128>(whole)) : static_cast<int64_t>(whole);
}

// A date of -1 ms gives {-1, 999} and one of -1500 ms gives {-2, 500}, so the milliseconds stay
// within 0 to 999 before 1970 too.
ZQSTD::precise_time_t Variant2PreciseTime(const Variant& v) {
    if (v.Type() != VT_DATE)
        return {-1, 0};
    const int64_t ms = v.DateValue().unixMs;
    // Integer division truncates toward zero, so negative times are negated, rounded up and
    // negated again to round down.
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return {seconds, static_cast<int32_t>(ms - seconds * 1000)};
}

Variant Binary2Variant(const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    // With n at 0 the pointer is not used, so p may be null then.
    return Variant::Bytes(n == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + n));
}

// On false the chunk is left as the caller passed it.
bool Variant2MemoryChunk(const Variant& v, ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>& chunk) {
    if ((v.Type() & VT_ARRAY) == 0 || v.Type() != (VT_ARRAY | VT_UI1))
        return false;
    chunk = ZQSTD::MakeMemoryChunk(v.ByteArray().data(), v.ByteArray().size());
    return true;
}

// Goes by the Variant's own type and knows nothing of the dbvalue_type_t a value was stored with.
// Types without a case, nested arrays among them, raise ErrNotImplemented.
ValuePtr Variant2Value(const Variant& v) {
    ValuePtr value;
    switch (v.Type()) {
    case VT_EMPTY:
    case VT_NULL:
        return value;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        // Only the upper bound needs a test, since the signed types here have at most 32 bits. An
        // unsigned 3000000000 becomes a long, while 7 becomes an int.
        if (v.Integer() > std::numeric_limits<int32_t>::max())
            CreateLongValue(v.Integer(), value.Out());
        else
            CreateIntValue(static_cast<int32_t>(v.Integer()), value.Out());
        return value;
    case VT_R4:
        CreateFloatValue(static_cast<float>(v.Real()), value.Out());
        return value;
    case VT_R8:
        CreateDoubleValue(v.Real(), value.Out());
        return value;
    case VT_BOOL:
        CreateBoolValue(v.BoolValue(), value.Out());
        return value;
    case VT_CY:
        CreateDoubleValue(v.ChangeType(VT_R8).Real(), value.Out());
        return value;
    case VT_DECIMAL: {
        const Decimal& d = v.DecimalValue();
        if (d.scale > 0) {
            CreateDoubleValue(v.ChangeType(VT_R8).Real(), value.Out());
            return value;
        }
        // Without a scale nothing is truncated, so the conversion fails only on range.
        // 20000000000000000000 then ends as a string of its digits, which are ASCII and can be
        // widened char by char.
        try {
            CreateLongValue(Decimal2Int64(d), value.Out());
        } catch (...) {
            const std::string digits = d.ToText();
            CreateStringValue(std::wstring(digits.begin(), digits.end()).c_str(), value.Out());
        }
        return value;
    }
    case VT_DATE: {
        const ZQSTD::precise_time_t time = Variant2PreciseTime(v);
        // The milliseconds are dropped, and a time before 1970 or above 2147483647 seconds is
        // passed on as -1.
        CreateDateTimeValue64(
            time.seconds >= 0 && time.seconds <= std::numeric_limits<int32_t>::max() ? time.seconds : -1, value.Out());
        return value;
    }
    case VT_BSTR: {
        // The text ends at its first NUL, because a C string is passed on; without a NUL, find
        // gives npos and substr keeps the whole text.
        const std::wstring& text = v.Text();
        CreateStringValue(text.substr(0, text.find(L'\0')).c_str(), value.Out());
        return value;
    }
    default:
        if (v.Type() == (VT_ARRAY | VT_UI1)) {
            const auto& bytes = v.ByteArray();
            CreateBinaryValue({bytes.empty() ? nullptr : bytes.data(), bytes.size()}, value.Out());
            return value;
        }
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    }
}

// Unpacks one level only: an element that is itself an array of Variants reaches Variant2Value and
// raises. A NULL element leaves a null at its index, so the positions still match.
ValuePtr Variant2ValueEx(const Variant& v) {
    if (v.Type() != (VT_ARRAY | VT_VARIANT))
        return Variant2Value(v);
    const ZQSTD::CAutoPtr<ArrayValue> array = MakeArrayValue(v.Items().size());
    for (size_t i = 0; i < v.Items().size(); ++i)
        array->SetAt(i, Variant2Value(v.Items()[i]));
    return ValuePtr(array.Get());
}

}  // namespace ZQPAR

namespace ZQDBADO {
namespace {

using platform::ado::Variant;
using namespace platform::ado;
using namespace ZQDB;

/// The type of a loaded Variant. The scale of a decimal decides, so that a column has one form: with a scale it
/// keeps its digits as a dbvtDouble, as money does; without one it is an integer of the width that holds it, or
/// its digits beyond 64 bits.
dbvalue_type_t TypeOf(const Variant& v) {
    switch (v.Type()) {
    case VT_EMPTY:
    case VT_NULL:
        return dbvtEmpty;
    case VT_I1:
        return dbvtInt8;
    case VT_I2:
        return dbvtInt16;
    case VT_I4:
    case VT_INT:
        return dbvtInt32;
    case VT_UI1:
        return dbvtUInt8;
    case VT_UI2:
        return dbvtUInt16;
    case VT_UI4:
    case VT_UINT:
        return dbvtUInt32;
    case VT_R4:
        return dbvtSingle;
    case VT_R8:
    case VT_CY:
        return dbvtDouble;
    case VT_BOOL:
        return dbvtBool;
    case VT_DATE:
        return dbvtDateTime;
    case VT_BSTR:
        return dbvtNVarChar;
    case VT_ERROR:
        // A cell that holds an error fails the read with the error's text instead of passing for a
        // NULL.
        throw ComError(kFail, v.Text());
    case VT_DECIMAL: {
        const Decimal& d = v.DecimalValue();
        if (d.scale > 0)
            return dbvtDouble;
        // The limit matches Decimal2Int64, so a decimal typed dbvtInt64 here can later be read
        // without a range error.
        if (d.magnitude <= static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0))
            return dbvtInt64;
        // 9223372036854775808 is a dbvtUInt64, while 18446744073709551616 and -9223372036854775809
        // fit neither integer type and become text.
        return !d.negative && d.magnitude <= std::numeric_limits<uint64_t>::max() ? dbvtUInt64 : dbvtNVarChar;
    }
    default:
        if (v.Type() == (VT_ARRAY | VT_UI1))
            return dbvtVarBinary;
        ZQSTD_ASSERT_TEXT(false, R"(!"Unknown variant type")");
        return dbvtEmpty;
    }
}

// Relies on the text types standing side by side in the enumeration, from dbvtChar to
// dbvtNVarChar.
bool IsTextType(dbvalue_type_t type) {
    return type >= dbvtChar && type <= dbvtNVarChar;
}

// Writes the day first and adds milliseconds only when there are some: 7 of them end the text with
// ".007". Seconds that ToCivilTime cannot place give an empty text.
std::wstring TimeText(ZQSTD::precise_time_t time) {
    const std::optional<CivilTime> civil = ToCivilTime(time.seconds);
    if (!civil)
        return {};
    const std::wstring text = ZQSTD::Format(L"%02d-%02d-%04d %02d:%02d:%02d", civil->day, civil->month, civil->year,
                                            civil->hour, civil->minute, civil->second);
    return time.milliseconds == 0 ? text : text + ZQSTD::Format(L".%03d", time.milliseconds);
}

}  // namespace

const std::wstring& TextOf(const CommandText& command) {
    // Static, since a reference to it is returned and has to outlive the call.
    static const std::wstring empty;
    return command ? *command : empty;
}

bool DbAdoValueBaseImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<ZQDB::DbValue, DbAdoValueBaseImpl>(this, szTypeName, ppObject);
}

// The reference holds until the value is written, cleared or reset.
const Variant& DbAdoValueBaseImpl::Var() {
    EnsureLoaded();
    return *m_pVar;
}

// A filled m_pVar is the mark of a loaded value, and m_nType means nothing before that. A
// free-standing value that was never set has no source, so it loads as a default Variant of type
// dbvtEmpty.
void DbAdoValueBaseImpl::EnsureLoaded() {
    if (m_pVar)
        return;
    Variant loaded;
    try {
        const bool bound = get_Value(loaded);
        m_nType = bound ? TypeOf(loaded) : dbvtEmpty;
    } catch (...) {
        // A failed read is no NULL: the next read asks again.
        m_nType = dbvtEmpty;
        ZQDBADO_CATCH(Command());
    }
    // Set last, so a failure above leaves the value unloaded.
    m_pVar = std::move(loaded);
}

// Drops the value and what was derived from it, but neither the binding nor the command text.
// Views and references handed out earlier end here.
void DbAdoValueBaseImpl::ClearValue() {
    m_nType = dbvtEmpty;
    m_pVar.reset();
    m_pWstr.reset();
    m_pStr.reset();
    m_pUtf8.reset();
    m_decimalText.reset();
    m_pChunk.Release();
}

void DbAdoValueBaseImpl::Reset() {
    ClearValue();
}

// The order matters: the old state goes first and the new one is kept only after put_Value has
// accepted it. If put_Value throws, the value is unloaded and the next read asks the source again.
// The type is the caller's and is not derived by TypeOf, so dbvtVarChar stays dbvtVarChar.
void DbAdoValueBaseImpl::Store(Variant value, dbvalue_type_t nType) {
    ClearValue();
    put_Value(value);
    m_pVar = std::move(value);
    m_nType = nType;
}

// Must not return: the getters go on to use the Variant as the tested type right after the call.
void DbAdoValueBaseImpl::BadTypecast() {
    ZQDB::Throw_ERR_INVALID_TYPECAST_SRC(g_backend, Command().c_str());
}

void DbAdoValueBaseImpl::Clear() try { Store(Variant::Null(), dbvtEmpty); } catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::CopyFrom(ZQDB::DbValue* pX) {
    ZQSTD_CHECK(pX, pX);
    const auto source = ZQSTD::QueryAs<DbAdoValueBaseImpl>(pX);
    if (!source)
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_INVALID_PARAMETER);
    // Both are copied before Store, which clears this object first, and pX may be this object.
    // Var() has to run before m_nType is read, since loading sets the type.
    const Variant copy = source->Var();
    const dbvalue_type_t type = source->m_nType;
    Store(copy, type);
}

void DbAdoValueBaseImpl::Create(ZQSTD::MemoryChunk* pChunk, dbvalue_type_t nType) {
    // A null chunk stores a NULL whatever nType says.
    if (!pChunk)
        return Clear();
    Create(pChunk->GetDataPtr(), pChunk->GetDataSize(), nType);
}

void DbAdoValueBaseImpl::Create(const void* pData, size_t nSize, dbvalue_type_t nType) try {
    ZQSTD_CHECK(nType == dbvtBinary || nType == dbvtVarBinary, nType);
    // A null pointer is refused even with a size of 0; Clear is the way to store a NULL.
    ZQSTD_CHECK(pData, value);
    Store(ZQPAR::Binary2Variant(pData, nSize), nType);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::Create(const wchar_t* val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(IsTextType(nType), nType);
    // Refuses a text that starts with two byte order marks, in either byte order; a single one is
    // kept. The tests for a terminator come first, so nothing is read past the end of a short
    // text.
    const bool doubleMark =
        val && val[0] && val[1] && (val[0] == 0xFEFF || val[0] == 0xFFFE) && (val[1] == 0xFEFF || val[1] == 0xFFFE);
    ZQSTD_CHECK(val && !doubleMark, value);
    Store(Variant::Bstr(val), nType);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::Create(const char* val, dbvalue_type_t nType) {
    Create(ZQSTD::AnsiToWide(ZQSTD::OrEmpty(val)), nType);
}

// Unlike the pointer overload, this one does not look for doubled byte order marks.
void DbAdoValueBaseImpl::Create(const std::wstring& val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(IsTextType(nType), nType);
    // Text travels by length: a NUL inside it stays.
    Store(Variant::Bstr(val), nType);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::Create(const std::string& val, dbvalue_type_t nType) {
    Create(ZQSTD::AnsiToWide(val), nType);
}

// The inverse of Variant2PreciseTime: {-1, 999} becomes -1 ms.
void DbAdoValueBaseImpl::Create(ZQSTD::precise_time_t val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(nType == dbvtDateTime, nType);
    // -1 seconds is 1969-12-31 23:59:59, no NULL: only Clear and type 0 make one.
    Store(Variant::FromDate({val.seconds * 1000 + val.milliseconds}), dbvtDateTime);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::Create(bool val, dbvalue_type_t nType) try {
    // For other types true and false go on as 1 and 0, so true as dbvtInt32 stores a 4-byte 1, and
    // a type such as dbvtDouble ends in BadTypecast.
    if (nType != dbvtBool)
        return Create(static_cast<int64_t>(val ? 1 : 0), nType);
    Store(Variant::Bool(val), dbvtBool);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

// The Variant keeps single precision even under dbvtDouble, so the Variant's type and m_nType may
// differ; GetDouble widens it on reading.
void DbAdoValueBaseImpl::Create(float val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(nType == dbvtSingle || nType == dbvtDouble, nType);
    Store(Variant::R4(val), nType);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

void DbAdoValueBaseImpl::Create(double val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(nType == dbvtSingle || nType == dbvtDouble, nType);
    Store(Variant::R8(val), nType);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

// For types other than dbvtUInt64 the bits are taken as signed: 18446744073709551615 as dbvtInt64
// stores -1.
void DbAdoValueBaseImpl::Create(uint64_t val, dbvalue_type_t nType) {
    if (nType == dbvtUInt64)
        return Store(Variant::FromDecimal(Decimal::FromUInt64(val)), dbvtUInt64);
    Create(static_cast<int64_t>(val), nType);
}

// Common end of the integer overloads. A narrower type keeps the low bits, so 300 as dbvtUInt8 is
// stored as 44. The 64-bit types travel as decimals without a scale, the form in which TypeOf
// recognizes them and Integer reads them.
void DbAdoValueBaseImpl::Create(int64_t val, dbvalue_type_t nType) try {
    switch (nType) {
    case dbvtEmpty:
        return Store({}, dbvtEmpty);
    case dbvtInt8:
        return Store(Variant::I1(static_cast<int8_t>(val)), nType);
    case dbvtInt16:
        return Store(Variant::I2(static_cast<int16_t>(val)), nType);
    case dbvtInt32:
        return Store(Variant::I4(static_cast<int32_t>(val)), nType);
    case dbvtUInt8:
        return Store(Variant::UI1(static_cast<uint8_t>(val)), nType);
    case dbvtUInt16:
        return Store(Variant::UI2(static_cast<uint16_t>(val)), nType);
    case dbvtUInt32:
        return Store(Variant::UI4(static_cast<uint32_t>(val)), nType);
    case dbvtInt64:
        return Store(Variant::FromDecimal(Decimal::FromInt64(val)), nType);
    case dbvtUInt64:
        return Store(Variant::FromDecimal(Decimal::FromUInt64(static_cast<uint64_t>(val))), nType);
    case dbvtBool:
        return Store(Variant::Bool(val != 0), nType);
    default:
        BadTypecast();
    }
} catch (...) {
    ZQDBADO_CATCH(L"");
}

// Widening to 64 bits first keeps 4000000000 positive.
void DbAdoValueBaseImpl::Create(uint32_t val, dbvalue_type_t nType) {
    Create(static_cast<int64_t>(val), nType);
}

void DbAdoValueBaseImpl::Create(int32_t val, dbvalue_type_t nType) {
    Create(static_cast<int64_t>(val), nType);
}

dbvalue_type_t DbAdoValueBaseImpl::GetType() {
    EnsureLoaded();
    return m_nType;
}

bool DbAdoValueBaseImpl::IsNull() {
    return GetType() == dbvtEmpty;
}

// Relies on the integer types being contiguous from dbvtInt8 to dbvtUInt64. Floating types do not
// count, so GetInt on a dbvtDouble is an invalid typecast.
bool DbAdoValueBaseImpl::IsNumeric() {
    EnsureLoaded();
    return (m_nType >= dbvtInt8 && m_nType <= dbvtUInt64) || m_nType == dbvtBool;
}

// A NULL counts as text, which lets GetWstring answer it with an empty string. A decimal counts
// when TypeOf has made it dbvtNVarChar, for an integer beyond 64 bits.
bool DbAdoValueBaseImpl::IsTextVariant() {
    EnsureLoaded();
    const VarType vt = m_pVar->Type();
    return (m_nType == dbvtEmpty && (vt == VT_EMPTY || vt == VT_NULL)) ||
           (IsTextType(m_nType) && (vt == VT_BSTR || vt == VT_DECIMAL));
}

// Gives the integer getters one signed 64-bit carrier, which they cut or reinterpret. A NULL is
// not numeric and raises.
int64_t DbAdoValueBaseImpl::Integer() {
    if (!IsNumeric())
        BadTypecast();
    try {
        const Variant& v = *m_pVar;
        // A dbvtUInt64 passes as its bits: 18446744073709551615 leaves as -1 and GetULongLong
        // turns it back. Decimal2Int64 would raise for it.
        if (v.Type() == VT_DECIMAL)
            return m_nType == dbvtUInt64 ? static_cast<int64_t>(static_cast<uint64_t>(v.DecimalValue().magnitude))
                                         : ZQPAR::Decimal2Int64(v.DecimalValue());
        // VARIANT_TRUE is -1, so GetInt on a true value gives -1; GetBool compares with 0 and is
        // not affected.
        return v.Type() == VT_BOOL ? (v.BoolValue() ? VARIANT_TRUE : VARIANT_FALSE) : v.Integer();
    } catch (...) {
        ZQDBADO_CATCH(Command());
    }
}

// Keeps the low 32 bits: a dbvtInt64 of 4294967297 reads as 1.
int32_t DbAdoValueBaseImpl::GetInt() {
    return static_cast<int32_t>(Integer());
}

uint32_t DbAdoValueBaseImpl::GetUInt() {
    return static_cast<uint32_t>(Integer());
}

int64_t DbAdoValueBaseImpl::GetLongLong() {
    return Integer();
}

uint64_t DbAdoValueBaseImpl::GetULongLong() {
    const int64_t value = Integer();
    // Types of up to 32 bits are cut to 32 bits, so a dbvtInt32 of -1 reads as 4294967295, while a
    // dbvtInt64 of -1 reads as 18446744073709551615. Integer() has loaded the value, so m_nType is
    // valid here.
    return m_nType == dbvtInt64 || m_nType == dbvtUInt64 ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
}

bool DbAdoValueBaseImpl::GetBool() {
    return Integer() != 0;
}

// The caller must have loaded the value, since m_pVar is used unchecked. The text is cached
// because GetDecimalText returns a view into it.
const std::string& DbAdoValueBaseImpl::DecimalText() {
    if (!m_decimalText) {
        const Variant& v = *m_pVar;
        m_decimalText =
            v.Type() == VT_DECIMAL ? v.DecimalValue().ToText() : ZQSTD::WideToUtf8(v.ChangeType(VT_BSTR).Text());
    }
    return *m_decimalText;
}

double DbAdoValueBaseImpl::GetDouble() {
    EnsureLoaded();
    if (m_nType != dbvtSingle && m_nType != dbvtDouble)
        BadTypecast();
    try {
        // Decimals and money are parsed from the digits that GetDecimalText shows, so both getters
        // speak of the same number; from_chars does not depend on the locale.
        if (m_pVar->Type() == VT_DECIMAL || m_pVar->Type() == VT_CY) {
            const std::string& text = DecimalText();
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return value;
        }
        return m_pVar->ChangeType(VT_R8).Real();
    } catch (...) {
        ZQDBADO_CATCH(Command());
    }
}

float DbAdoValueBaseImpl::GetFloat() {
    const double value = GetDouble();
    try {
        return static_cast<float>(Variant::R8(value).ChangeType(VT_R4).Real());
    } catch (...) {
        ZQDBADO_CATCH(Command());
    }
}

// A VT_NULL reads as {-1, 0}, which is also the time one second before 1970; IsNull tells the two
// apart. On a failed typecast pTime is not written.
void DbAdoValueBaseImpl::GetPreciseTime(ZQSTD::precise_time_t* pTime) {
    ZQSTD_CHECK(pTime, pTime);
    EnsureLoaded();
    const VarType vt = m_pVar->Type();
    if (!((vt == VT_DATE && m_nType == dbvtDateTime) || (vt == VT_NULL && m_nType == dbvtEmpty)))
        BadTypecast();
    *pTime = ZQPAR::Variant2PreciseTime(*m_pVar);
}

int64_t DbAdoValueBaseImpl::GetTime() {
    ZQSTD::precise_time_t time;
    GetPreciseTime(&time);
    return time.seconds;
}

std::wstring DbAdoValueBaseImpl::GetWstring() {
    if (!IsTextVariant())
        BadTypecast();
    if (!m_pWstr) {
        const Variant& v = *m_pVar;
        if (v.Type() == VT_DECIMAL)
            m_pWstr = ZQSTD::Utf8ToWide(DecimalText());
        else
            m_pWstr = v.Type() == VT_BSTR ? v.Text() : std::wstring();
    }
    return *m_pWstr;
}

// GetWstring runs even when the narrow text is cached, so the type check is made on each call.
std::string DbAdoValueBaseImpl::GetString() try {
    const std::wstring text = GetWstring();
    if (!m_pStr)
        m_pStr = ZQSTD::WideToAnsi(text);
    return *m_pStr;
} catch (...) {
    ZQDBADO_CATCH(L"");
}

// Refuses a NULL, where GetWstring gives an empty text. The view points into the Variant or into
// m_pUtf8 and ends when the value is written, cleared or reset.
std::string_view DbAdoValueBaseImpl::GetUtf8View() {
    if (!IsTextVariant() || m_nType == dbvtEmpty)
        BadTypecast();
    // A text read from the server keeps its UTF-8 bytes, which are the encoding of its characters.
    if (const std::optional<std::string_view> utf8 = m_pVar->Utf8Text())
        return *utf8;
    if (!m_pUtf8)
        m_pUtf8 = ZQSTD::WideToUtf8(GetWstring());
    return *m_pUtf8;
}

// A NULL gives a null pointer and no error. The chunk is made on the first call and later calls
// return the same one.
ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> DbAdoValueBaseImpl::GetBinary() {
    EnsureLoaded();
    const VarType vt = m_pVar->Type();
    const bool isNull = vt == VT_EMPTY || vt == VT_NULL;
    if (!((isNull && m_nType == dbvtEmpty) ||
          (vt == (VT_ARRAY | VT_UI1) && (m_nType == dbvtBinary || m_nType == dbvtVarBinary))))
        BadTypecast();
    if (!isNull && !m_pChunk && !ZQPAR::Variant2MemoryChunk(*m_pVar, m_pChunk))
        BadTypecast();
    return m_pChunk;
}

// Refuses a NULL, unlike GetBinary, and points straight into the Variant's bytes, so it ends with
// them.
std::span<const std::byte> DbAdoValueBaseImpl::GetBinaryView() {
    EnsureLoaded();
    if (m_pVar->Type() != (VT_ARRAY | VT_UI1))
        BadTypecast();
    return std::as_bytes(std::span<const uint8_t>(m_pVar->ByteArray()));
}

// An empty view means that the value has no decimal digits to show, not that the call failed. An
// integer beyond 64 bits is typed as text and is read through GetWstring instead.
std::string_view DbAdoValueBaseImpl::GetDecimalText() {
    EnsureLoaded();
    if (m_nType != dbvtDouble || (m_pVar->Type() != VT_DECIMAL && m_pVar->Type() != VT_CY))
        return {};
    return DecimalText();
}

// The result follows the Variant, not GetType: a dbvtUInt64 of 9223372036854775808 arrives as a
// string of digits, because Variant2Value only tries the signed range.
ZQSTD::CAutoPtr<ZQPAR::Value> DbAdoValueBaseImpl::GetValue() try {
    EnsureLoaded();
    if (m_nType == dbvtEmpty)
        return {};
    return ZQPAR::Variant2ValueEx(*m_pVar);
} catch (...) {
    ZQDBADO_CATCH(L"");
}

// The clone is free-standing: it holds its own copy of the value, and writing to it does not reach
// the field or parameter behind this one. It has no command text, so its typecast errors name an
// empty one.
ZQSTD::CAutoPtr<ZQDB::DbValue> DbAdoValueBaseImpl::Clone() {
    ZQSTD::CAutoPtr<ZQDB::DbValue> clone = ZQSTD::MakeObject<DbAdoValueBaseImpl>();
    clone->CopyFrom(this);
    return clone;
}

std::wstring DbAdoValueBaseImpl::ToString() {
    const dbvalue_type_t type = GetType();
    if (type == dbvtEmpty)
        return L"<null>";
    // The unsigned types are handled first, so the signed range below never sees them.
    if (type == dbvtUInt64 || (type >= dbvtUInt8 && type <= dbvtUInt32))
        return std::to_wstring(GetULongLong());
    if ((type >= dbvtInt8 && type <= dbvtInt64))
        return std::to_wstring(GetLongLong());
    if (type == dbvtBool)
        return GetBool() ? L"1" : L"0";
    // Values with decimal digits print them in full; others go through %g, which keeps six
    // significant digits, so 1234567 prints as 1.23457e+06.
    if (type == dbvtSingle || type == dbvtDouble)
        return GetDecimalText().empty() ? ZQSTD::Format(L"%g", GetDouble()) : ZQSTD::Utf8ToWide(GetDecimalText());
    if (type == dbvtDateTime) {
        ZQSTD::precise_time_t time;
        GetPreciseTime(&time);
        return TimeText(time);
    }
    if (IsTextType(type))
        return GetWstring();
    if (type == dbvtBinary || type == dbvtVarBinary) {
        const auto bytes = GetBinaryView();
        return ZQSTD::Bin2HexW(bytes.data(), bytes.size());
    }
    return {};
}

// The CanConvert methods answer false for a NULL, though GetWstring, GetBinary and GetPreciseTime
// can read one. In each of them IsNull() comes first, and it also loads the value that the second
// test relies on.
bool DbAdoValueBaseImpl::CanConvertToNumeric() {
    return !IsNull() && IsNumeric();
}

bool DbAdoValueBaseImpl::CanConvertToString() {
    return !IsNull() && IsTextVariant();
}

bool DbAdoValueBaseImpl::CanConvertToTime() {
    return !IsNull() && m_nType == dbvtDateTime;
}

bool DbAdoValueBaseImpl::CanConvertToFloating() {
    return !IsNull() && (m_nType == dbvtSingle || m_nType == dbvtDouble);
}

bool DbAdoValueBaseImpl::CanConvertToBinary() {
    return !IsNull() && (m_nType == dbvtBinary || m_nType == dbvtVarBinary);
}

// Has to run before a used object is bound again: Bind does not clear the loaded cell, and the old
// one would still answer.
void DbAdoRsValueImpl::Reset() {
    m_pField.reset();
    ClearValue();
}

// Throws when unbound instead of returning false, which EnsureLoaded would take for a NULL.
bool DbAdoRsValueImpl::get_Value(Variant& out) {
    if (!m_pField)
        throw ComError(kInvalidArgument, L"The value is bound to no field");
    out = m_pField->Value();
    return true;
}

// Writes reach this through Store, which makes a field's value read-only.
void DbAdoRsValueImpl::put_Value(const Variant&) {
    // The first clearing has dropped the loaded cell; the next read takes it again.
    ZQSTD_THROW(ZQSTD::ErrNotImplemented);
}

// Lets go of this object's share of the parameter; what was set on the parameter is not touched.
void DbAdoRsParameterImpl::Reset() {
    m_pParam.reset();
    ClearValue();
}

bool DbAdoRsParameterImpl::get_Value(Variant& out) {
    if (!m_pParam)
        throw ComError(kInvalidArgument, L"The value is bound to no parameter");
    out = m_pParam->Value();
    return true;
}

/// What a date parameter's Size becomes when it is set.
constexpr int64_t kTimeStampSize = 8;

void DbAdoRsParameterImpl::put_Value(const Variant& value) {
    if (!m_pParam)
        throw ComError(kInvalidArgument, L"The value is bound to no parameter");
    // The Size only grows, and only for the types whose length the value sets.
    const DataType type = m_pParam->Type();
    // With a Size of 10, a text of 4 units leaves it at 10 and one of 25 raises it to 25.
    const auto grow = [&](int64_t length) { m_pParam->SetSize(std::max(m_pParam->Size(), length)); };
    if (type == adVarBinary || type == adLongVarBinary) {
        if (value.Type() == (VT_ARRAY | VT_UI1))
            grow(static_cast<int64_t>(value.ByteArray().size()));
    } else if (type == adChar || type == adWChar || type == adVarChar || type == adVarWChar) {
        if (value.Type() == VT_BSTR) {
            // Counted in UTF-16 units, so a character outside the basic plane takes two.
            grow(platform::ado::Utf16Length(value.Text()));
            // Tested before SetValue, so a text that is refused leaves the parameter's earlier
            // value in place, although the Size may have grown.
            if (!ZQSTD_CheckWChar_t(value.Text().c_str(), value.Text().size()))
                ZQSTD_THROW(ZQSTD::ErrBadUnicode, "pBstr");
        }
    } else if (type == adDBTimeStamp) {
        // Set outright, whatever the Size was and even when the value is a NULL.
        m_pParam->SetSize(kTimeStampSize);
    }
    m_pParam->SetValue(value);
}

}  // namespace ZQDBADO

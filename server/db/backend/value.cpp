/*
 * Implements a database value that is NULL or holds one number, time, text or block of bytes. The
 * Create overloads check the type, build a ValueData and hand it to Replace; the getters go
 * through EnsureLoaded, which calls get_Value once and keeps the answer. A derived class overrides
 * get_Value and put_Value to read from elsewhere or to refuse changes. Reading is strict: a getter
 * takes only its own kind of value, and a mismatch is traced, reported and raised as
 * ERR_INVALID_TYPECAST.
 */
#include "server/db/backend/value.h"

#include "server/db/calendar.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/value.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/reporter.h"

namespace ZQDB {
namespace {

// What GetPreciseTime gives for NULL. The same seconds also stand for a real moment, one second
// before 1970, so only IsNull tells the two apart.
constexpr ZQSTD::precise_time_t kNullTime{-1, 0};

[[gnu::cold]] void TraceMismatch(const BackendModule& backend, ValueKind wanted, dbvalue_type_t type) {
    // Indexed by ValueKind, so the names must stay in the order of that enum.
    constexpr const char* kKindNames[] = {"", "Numeric", "Floating", "Time", "String", "Binary"};
    ZQSTD_TRACE(4, backend.name, L"%hs: m_nType = %d",
                backend.Qualify("DbValueBaseImpl::CanConvertTo") + kKindNames[static_cast<int>(wanted)], type);
}

bool Is64Bit(dbvalue_type_t type) {
    return type == dbvtInt64 || type == dbvtUInt64;
}

// Fits a number to its type: 64-bit types keep it, bool becomes 0 or 1, and the others are cut to
// 32 bits. So 4294967301 becomes 5, and -1 becomes 4294967295 for an unsigned type. The comparison
// with dbvtUInt8 goes by the order of the enum, so a new type must be placed with care.
int64_t CutToType(int64_t value, dbvalue_type_t type) {
    if (Is64Bit(type))
        return value;
    if (type == dbvtBool)
        return value != 0;
    if (type >= dbvtUInt8)
        return static_cast<uint32_t>(value);
    return static_cast<int32_t>(value);
}

std::wstring TimeToString(ZQSTD::precise_time_t time) {
    const std::optional<CivilTime> civil = ToCivilTime(time.seconds);
    // A moment outside the calendar gives an empty text, not an error.
    if (!civil)
        return {};
    const std::wstring text = ZQSTD::Format(L"%02d-%02d-%04d %02d:%02d:%02d", civil->day, civil->month, civil->year,
                                            civil->hour, civil->minute, civil->second);
    // Milliseconds show only when there are some: 5 of them after 0 seconds give 01-01-1970
    // 00:00:00.005.
    return time.milliseconds == 0 ? text : text + ZQSTD::Format(L".%03d", time.milliseconds);
}

}  // namespace

// Raises the error and catches it at once, so that it is traced and reported here before it goes
// on to the caller. It never returns normally.
void Throw_ERR_INVALID_TYPECAST_SRC(const BackendModule& backend, const wchar_t* source) try {
    ZQERR_THROW(kModule, ERR_INVALID_TYPECAST, source);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQDB_TRACE_CAUGHT(backend, {backend.errorLevels[0]});
    ZQSTD_Report(ZQSTD::FormatErrorForReport(error).c_str(), ZQSTD::kNoEventId, backend.name, __FILE__, __LINE__,
                 ZQSTD::SeverityError);
    ZQERR::Throw(error);
}

bool DbValueBaseImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbValue>(this, szTypeName, ppObject) ||
           ZQSTD::details::Offer(this, m_backend.valueTypeName, szTypeName, ppObject);
}

void DbValueBaseImpl::Clear() {
    Replace({});
}

void DbValueBaseImpl::CopyFrom(DbValue* pX) {
    CopyFromAs(pX, dbvtEmpty);
}

void DbValueBaseImpl::CopyFromAs(DbValue* pX, dbvalue_type_t nType) {
    ZQSTD_CHECK(pX, pX);
    const ZQSTD::CAutoPtr<DbValueBaseImpl> source = AsOwnValue(pX);
    // A value that does not answer to this backend's type name, such as one from another backend,
    // cannot be copied.
    if (!source)
        Throw_ERR_INVALID_TYPECAST_SRC(m_backend, SourceText());
    // The type counts only when the source has not been loaded yet; after that the copy takes the
    // type it already has. The source's data may borrow bytes from its result, so the copy has to
    // own them before it is stored.
    ValueData data = source->EnsureLoaded(nType);
    data.Own();
    Replace(std::move(data));
}

void DbValueBaseImpl::Create(ZQSTD::MemoryChunk* pChunk, dbvalue_type_t nType) {
    if (pChunk)
        Create(pChunk->GetDataPtr(), pChunk->GetDataSize(), nType);
    else
        Clear();
}

void DbValueBaseImpl::Create(const void* value, size_t nSize, dbvalue_type_t nType) try {
    // A null pointer is refused even with size 0; NULL is set with Clear or a null chunk.
    ZQSTD_CHECK(value, value);
    ZQSTD_CHECK(KindOf(nType) == ValueKind::Binary, nType);
    ValueData data;
    data.SetBinary({static_cast<const char*>(value), nSize}, nType);
    Replace(std::move(data));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void DbValueBaseImpl::Create(const wchar_t* val, dbvalue_type_t nType) {
    Create(std::wstring(ZQSTD::OrEmpty(val)), nType);
}

void DbValueBaseImpl::Create(const char* val, dbvalue_type_t nType) {
    Create(ZQSTD::AnsiToWide(ZQSTD::OrEmpty(val)), nType);
}

void DbValueBaseImpl::Create(const std::string& val, dbvalue_type_t nType) {
    Create(ZQSTD::AnsiToWide(val), nType);
}

void DbValueBaseImpl::Create(const std::wstring& val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(KindOf(nType) == ValueKind::String, nType);
    ValueData data;
    data.SetWstring(val, nType);
    Replace(std::move(data));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void DbValueBaseImpl::Create(ZQSTD::precise_time_t val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(nType == dbvtDateTime, nType);
    // Keeps moments that the calendar does not know out of created values, which DateTimeLiteral
    // in statement.cpp counts on.
    ZQSTD_CHECK(ToCivilTime(val.seconds), val);
    ValueData data;
    data.SetDateTime(val);
    Replace(std::move(data));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void DbValueBaseImpl::Create(float val, dbvalue_type_t nType) {
    Create(static_cast<double>(val), nType);
}

void DbValueBaseImpl::Create(double val, dbvalue_type_t nType) try {
    ZQSTD_CHECK(KindOf(nType) == ValueKind::Floating, nType);
    ValueData data;
    data.SetDouble(val, nType);
    Replace(std::move(data));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

void DbValueBaseImpl::Create(bool val, dbvalue_type_t nType) {
    Create(static_cast<int64_t>(val), nType);
}

void DbValueBaseImpl::Create(uint64_t val, dbvalue_type_t nType) {
    // The bits are kept: 18446744073709551615 is stored as -1, and GetULongLong turns it back.
    Create(static_cast<int64_t>(val), nType);
}

void DbValueBaseImpl::Create(uint32_t val, dbvalue_type_t nType) {
    Create(static_cast<int64_t>(val), nType);
}

void DbValueBaseImpl::Create(int32_t val, dbvalue_type_t nType) {
    Create(static_cast<int64_t>(val), nType);
}

void DbValueBaseImpl::Create(int64_t val, dbvalue_type_t nType) try {
    // Answered first, because dbvtEmpty is not numeric either and would otherwise take the path
    // below, which also writes a report.
    if (nType == dbvtEmpty)
        ZQERR_THROW(kModule, ERR_INVALID_TYPECAST, L"?");
    if (KindOf(nType) != ValueKind::Numeric)
        Throw_ERR_INVALID_TYPECAST_SRC(m_backend, SourceText());
    ValueData data;
    data.SetInteger(CutToType(val, nType), nType);
    Replace(std::move(data));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

dbvalue_type_t DbValueBaseImpl::GetType() {
    return EnsureLoaded().Type();
}

std::wstring DbValueBaseImpl::ToString() try {
    const ValueData& data = EnsureLoaded();
    switch (KindOf(data.Type())) {
    case ValueKind::Numeric:
        // The stored integer is signed, so a large dbvtUInt64 would print as a negative number
        // without the detour.
        return data.Type() == dbvtUInt64 ? std::to_wstring(GetULongLong()) : std::to_wstring(data.Integer());
    case ValueKind::Floating:
        // Six significant digits, for display: 1234567 gives 1.23457e+06. Statements need the
        // exact number and use RealLiteral instead.
        return ZQSTD::Format(L"%g", data.Double());
    case ValueKind::Time:
        return TimeToString(data.DateTime());
    case ValueKind::String:
        return data.Wstring();
    case ValueKind::Binary:
        return ZQSTD::Bin2HexW(data.Bytes().data(), data.Bytes().size());
    default:
        return L"<null>";
    }
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

int32_t DbValueBaseImpl::GetInt() {
    // Keeps the low 32 bits without a range check: 4294967295 comes out as -1.
    return static_cast<int32_t>(GetLongLong());
}

uint32_t DbValueBaseImpl::GetUInt() {
    return static_cast<uint32_t>(GetLongLong());
}

// NULL is not numeric, so it raises here, as it does for floating values. Times, texts and
// binaries go through ReadOrNull and let it pass.
int64_t DbValueBaseImpl::GetLongLong() try { return Read(ValueKind::Numeric).Integer(); } catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

uint64_t DbValueBaseImpl::GetULongLong() {
    // Has to come first, since it loads the data whose type is looked at next. A narrower type is
    // widened from 32 bits, so a 32-bit -1 gives 4294967295 and not 18446744073709551615.
    const int64_t value = GetLongLong();
    return Is64Bit(m_data.Type()) ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
}

bool DbValueBaseImpl::GetBool() {
    return GetLongLong() != 0;
}

double DbValueBaseImpl::GetDouble() try { return Read(ValueKind::Floating).Double(); } catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

float DbValueBaseImpl::GetFloat() {
    return static_cast<float>(GetDouble());
}

void DbValueBaseImpl::GetPreciseTime(ZQSTD::precise_time_t* pTime) try {
    ZQSTD_CHECK(pTime, pTime);
    const ValueData& data = ReadOrNull(ValueKind::Time);
    *pTime = data.Type() == dbvtEmpty ? kNullTime : data.DateTime();
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

int64_t DbValueBaseImpl::GetTime() {
    ZQSTD::precise_time_t time;
    GetPreciseTime(&time);
    return time.seconds;
}

std::string DbValueBaseImpl::GetString() {
    return ZQSTD::WideToAnsi(GetWstring());
}

std::wstring DbValueBaseImpl::GetWstring() try { return ReadOrNull(ValueKind::String).Wstring(); } catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> DbValueBaseImpl::GetBinary() try {
    const ValueData& data = ReadOrNull(ValueKind::Binary);
    // The chunk is made at the first call and the same one is handed out afterwards. None is made
    // for NULL.
    if (!m_binary && data.Type() != dbvtEmpty)
        m_binary = ZQSTD::MakeMemoryChunk(data.Bytes().data(), data.Bytes().size());
    return m_binary;
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

ZQSTD::CAutoPtr<ZQPAR::Value> DbValueBaseImpl::GetValue() try {
    const ValueData& data = EnsureLoaded();
    const dbvalue_type_t type = data.Type();
    ZQPAR::ValuePtr value;
    // Bool and the 64-bit types are numeric as well, so they must be tested before the general
    // numeric case, which would cut them to an int. NULL matches no branch and leaves `value`
    // unset.
    if (type == dbvtBool)
        ZQPAR::CreateBoolValue(GetBool(), value.Out());
    else if (Is64Bit(type))
        ZQPAR::CreateLongValue(GetLongLong(), value.Out());
    else if (KindOf(type) == ValueKind::Numeric)
        ZQPAR::CreateIntValue(GetInt(), value.Out());
    else if (type == dbvtSingle)
        ZQPAR::CreateFloatValue(GetFloat(), value.Out());
    else if (type == dbvtDouble)
        ZQPAR::CreateDoubleValue(GetDouble(), value.Out());
    else if (type == dbvtDateTime)
        ZQPAR::CreateDateTimeValue64(GetTime(), value.Out());
    else if (KindOf(type) == ValueKind::String)
        ZQPAR::CreateStringValue(GetWstring().c_str(), value.Out());
    else if (const std::string_view bytes = data.Bytes(); KindOf(type) == ValueKind::Binary)
        ZQPAR::CreateBinaryValue({bytes.empty() ? nullptr : bytes.data(), bytes.size()}, value.Out());
    return value;
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(m_backend);
}

ZQSTD::CAutoPtr<DbValue> DbValueBaseImpl::Clone() {
    // The clone is a plain value with its own data, so the clone of a recordset's cell no longer
    // depends on the result.
    ZQSTD::CAutoPtr<DbValue> clone = ZQSTD::MakeObject<DbValueBaseImpl>(m_backend);
    clone->CopyFrom(this);
    return clone;
}

bool DbValueBaseImpl::IsNull() {
    return GetType() == dbvtEmpty;
}

bool DbValueBaseImpl::CanConvertToNumeric() {
    return CanConvertTo(ValueKind::Numeric);
}

bool DbValueBaseImpl::CanConvertToString() {
    return CanConvertTo(ValueKind::String);
}

bool DbValueBaseImpl::CanConvertToTime() {
    return CanConvertTo(ValueKind::Time);
}

bool DbValueBaseImpl::CanConvertToFloating() {
    return CanConvertTo(ValueKind::Floating);
}

bool DbValueBaseImpl::CanConvertToBinary() {
    return CanConvertTo(ValueKind::Binary);
}

std::string_view DbValueBaseImpl::GetUtf8View() {
    // The view points into this value's data: it must not be used after the value is changed or
    // freed. GetBinaryView is bound in the same way.
    return Read(ValueKind::String).Bytes();
}

std::span<const std::byte> DbValueBaseImpl::GetBinaryView() {
    return std::as_bytes(std::span<const char>(Read(ValueKind::Binary).Bytes()));
}

std::string_view DbValueBaseImpl::GetDecimalText() {
    const ValueData& data = EnsureLoaded();
    // Empty for all types but dbvtDouble, which tells RealLiteral to format the number itself.
    return data.Type() == dbvtDouble ? data.Bytes() : std::string_view();
}

// A plain value has no source to load from, so it is NULL until something is stored in it.
void DbValueBaseImpl::get_Value(ValueData& data, dbvalue_type_t /*nType*/) {
    data.SetNull();
}

const ValueData& DbValueBaseImpl::EnsureLoaded(dbvalue_type_t nType) {
    // The first load settles the type, and a type asked for later has no effect. If get_Value
    // throws, the flag stays false and the next read tries again.
    if (!m_isLoaded) {
        get_Value(m_data, nType);
        m_isLoaded = true;
    }
    return m_data;
}

void DbValueBaseImpl::Replace(ValueData data) {
    // Comes first because it may throw, and then the old value is still whole. DropData must
    // precede the assignment, or it would discard the new data.
    put_Value(data);
    DropData();
    m_data = std::move(data);
    m_isLoaded = true;
}

ZQSTD::CAutoPtr<DbValueBaseImpl> DbValueBaseImpl::AsOwnValue(DbValue* pX) const {
    void* own = nullptr;
    pX->QueryInterface(m_backend.valueTypeName, &own);
    // The cast holds because QueryInterface offers `this` as a DbValueBaseImpl under that name. An
    // object that does not know the name leaves `own` null. Adopt takes over the reference that
    // the query gave.
    return ZQSTD::CAutoPtr<DbValueBaseImpl>::Adopt(static_cast<DbValueBaseImpl*>(own));
}

bool DbValueBaseImpl::CanConvertTo(ValueKind kind) {
    const dbvalue_type_t type = EnsureLoaded().Type();
    // NULL is of no kind, so the answer is false, but that is no mismatch worth a trace.
    if (KindOf(type) != kind && type != dbvtEmpty)
        TraceMismatch(m_backend, kind, type);
    return KindOf(type) == kind;
}

const ValueData& DbValueBaseImpl::Read(ValueKind kind) {
    if (KindOf(EnsureLoaded().Type()) != kind) {
        TraceMismatch(m_backend, kind, m_data.Type());
        Throw_ERR_INVALID_TYPECAST_SRC(m_backend, SourceText());
    }
    return m_data;
}

const ValueData& DbValueBaseImpl::ReadOrNull(ValueKind kind) {
    // Lets NULL through as the empty data it is, so callers that need to tell it apart must look
    // at the type.
    return EnsureLoaded().Type() == dbvtEmpty ? m_data : Read(kind);
}

}  // namespace ZQDB

/*
 * Presents a libpq result as the backend's recordset. WrapResult puts the PGresult into a Result,
 * which works out the type of its columns once; Cell then hands out the server's bytes, and Decode
 * turns them into a value by the requested type and the column's own. Names and cells are views
 * into memory that the Result holds, so they must not outlive it.
 */
#include "server/db/postgres/result.h"

#include <array>

#include "server/db/backend/decode.h"
#include "server/db/backend/recordset.h"
#include "server/db/calendar.h"
#include "server/db/postgres/module.h"

namespace ZQDBPOSTGRES {
namespace {

using ZQDB::dbvalue_type_t;
using ZQDB::ValueData;
using ZQDB::ValueKind;

constexpr Oid kNumericOid = 1700;
constexpr Oid kVarCharArrayOid = 1015;

/// Every other type is passed on as the server's text.
constexpr struct {
    // Built-in types have fixed OIDs in Postgres, so no catalogue query is needed to recognise
    // them.
    Oid oid;
    dbvalue_type_t type;
} kColumnTypes[] = {
    {16, ZQDB::dbvtBool},        // bool
    {17, ZQDB::dbvtVarBinary},   // bytea
    {18, ZQDB::dbvtNChar},       // "char"
    {20, ZQDB::dbvtInt64},       // int8
    {21, ZQDB::dbvtBool},        // int2, which stands in for BIT
    {23, ZQDB::dbvtInt32},       // int4
    {25, ZQDB::dbvtNVarChar},    // text
    {700, ZQDB::dbvtSingle},     // float4
    {701, ZQDB::dbvtDouble},     // float8
    {1042, ZQDB::dbvtNChar},     // bpchar
    {1043, ZQDB::dbvtNVarChar},  // varchar
    {1114, ZQDB::dbvtDateTime},  // timestamp
    {kVarCharArrayOid, ZQDB::dbvtNChar},
    {kNumericOid, ZQDB::dbvtDouble},
};

/// Anything that is no digit has its high bits set.
constexpr auto kHexDigitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(0xFF);
    for (uint8_t value = 0; value < 16; ++value) {
        values[static_cast<uint8_t>("0123456789abcdef"[value])] = value;
        values[static_cast<uint8_t>("0123456789ABCDEF"[value])] = value;
    }
    return values;
}();

// The cast keeps a char above 0x7F from becoming a negative index where char is signed.
uint8_t HexDigitValue(char c) {
    return kHexDigitValues[static_cast<uint8_t>(c)];
}

// Validity is checked once, after the loop: a digit sets only the low four bits of `seen`,
// anything else sets the high ones too. "4A" gives 4 << 4 | 10 = 0x4A; "4g" makes `seen` 0xFF and
// raises. Halving the size keeps the loop from reading past an odd last digit, which then raises
// as well. By then the buffer has already been overwritten.
void DecodeHex(std::string_view digits, std::string& bytes) {
    bytes.resize(digits.size() / 2);
    unsigned seen = 0;
    const char* pair = digits.data();
    for (char& byte : bytes) {
        const unsigned high = HexDigitValue(*pair++);
        const unsigned low = HexDigitValue(*pair++);
        seen |= high | low;
        byte = static_cast<char>(high << 4 | low);
    }
    if (seen > 0xF || digits.size() % 2 != 0)
        ZQDB::ThrowInvalidData();
}

/// `text` must be followed by a NUL, as every cell is.
void DecodeEscapes(std::string_view text, std::string& bytes) {
    size_t size = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> decoded(
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.data()), &size), PQfreemem);
    if (!decoded)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    // The size is passed along because decoded bytes may contain zeros.
    bytes.assign(reinterpret_cast<const char*>(decoded.get()), size);
}

/// The server's bytea_output chooses the form.
void DecodeBytea(std::string_view text, ValueData& data) {
    if (text.starts_with("\\x"))
        DecodeHex(text.substr(2), data.Buffer(ZQDB::dbvtVarBinary));
    else
        DecodeEscapes(text, data.Buffer(ZQDB::dbvtVarBinary));
}

/// Infinity, a year BC or after 9999, and another DateStyle stay the server's text.
void DecodeTimestamp(std::string_view text, ValueData& data) {
    if (const std::optional<ZQSTD::precise_time_t> time = ZQDB::ParseDateTime(text))
        data.SetDateTime(*time);
    else
        data.BorrowUtf8(text);
}

// A bool arrives as t or f but an int2 as digits, and both columns are read as dbvtBool. Other
// text passes through unchanged, so the function can stand before each number decode.
std::string_view BoolAsDigit(std::string_view text) {
    if (text == "t")
        return "1";
    return text == "f" ? "0" : text;
}

class Result final : public ZQDB::RsWrapper {
public:
    // The base class is initialised first, so the counts are read before `result` is moved from.
    // Describe reads m_result, so it can run only in the body.
    Result(PgResult result, ZQDB::SessionCharsetPtr charset)
        : RsWrapper(g_backend, PQntuples(result.get()), PQnfields(result.get())),
          m_result(std::move(result)),
          m_charset(std::move(charset)) {
        m_columns.reserve(FieldCount());
        for (int32_t column = 0; column < FieldCount(); ++column)
            m_columns.push_back(Describe(column));
        // FieldName returns a view, so converted names need a place to live; they are converted
        // once here.
        if (m_charset) {
            m_names.resize(FieldCount());
            for (int32_t column = 0; column < FieldCount(); ++column)
                m_charset->AppendUtf8(PQfname(m_result.get(), column), m_names[column]);
        }
    }

    std::string_view FieldName(int32_t column) override {
        if (m_charset)
            return m_names[column];
        return PQfname(m_result.get(), column);
    }

    std::optional<std::string_view> Cell(int64_t row, int32_t column) override {
        const auto tuple = static_cast<int>(row);
        const int length = PQgetlength(m_result.get(), tuple, column);
        // The length is 0 for NULL and for an empty string alike, so only then is libpq asked
        // which it is: NULL gives nullopt, an empty string an empty view.
        if (length == 0 && PQgetisnull(m_result.get(), tuple, column))
            return std::nullopt;
        return std::string_view(PQgetvalue(m_result.get(), tuple, column), length);
    }

    // A caller passes dbvtEmpty to get the column's own type. The format of the column is tested
    // before the kind of type, because the text decoders below cannot read binary cells.
    void Decode(std::string_view cell, int32_t column, dbvalue_type_t type, ValueData& data) override {
        const Column& own = m_columns[column];
        if (type == ZQDB::dbvtEmpty)
            type = own.type;
        const ValueKind kind = ZQDB::KindOf(type);
        if (own.isBinary) {
            // Only a binary cursor sends these. Read as text, a number would come out as another.
            ZQSTD_ASSERT_TEXT(own.oid != kVarCharArrayOid, "!oType.bBinary");
            ZQSTD_ASSERT_TEXT(kind == ValueKind::Binary, "!bBinary");
            data.BorrowBinary(cell);
        } else if (kind == ValueKind::String) {
            if (m_charset)
                m_charset->AppendUtf8(cell, data.Buffer(ZQDB::dbvtNVarChar));
            else
                data.BorrowUtf8(cell);
        } else if (kind == ValueKind::Binary) {
            DecodeBytea(cell, data);
        } else if (kind == ValueKind::Time) {
            DecodeTimestamp(cell, data);
        } else if (type == ZQDB::dbvtDouble && own.oid == kNumericOid) {
            // Numeric takes this path only as dbvtDouble, its default type; requested as an
            // integer, it goes to DecodeNumber.
            ZQDB::DecodeDecimal(cell, data);
        } else {
            ZQDB::DecodeNumber(BoolAsDigit(cell), type, data);
        }
    }

    // Only a result without rows is expected to lack a current record.
    [[noreturn]] void ThrowNoRecord() const override {
        ZQSTD_ASSERT_TEXT(RecordCount() == 0, "m_nPos >= 0 && m_nPos < m_nRows");
        RsWrapper::ThrowNoRecord();
    }

private:
    struct Column {
        Oid oid;
        bool isBinary;
        dbvalue_type_t type;
    };

    // The table's type is used even for a binary column: a binary int4 is described as dbvtInt32,
    // so Decode accepts it only when the caller asks for a binary type. An OID outside the table,
    // such as uuid's, becomes text or, in binary format, bytes.
    Column Describe(int32_t column) const {
        const Oid own = PQftype(m_result.get(), column);
        const bool isBinary = PQfformat(m_result.get(), column) != 0;
        for (const auto& [oid, type] : kColumnTypes) {
            if (oid == own)
                return {own, isBinary, type};
        }
        return {own, isBinary, isBinary ? ZQDB::dbvtVarBinary : ZQDB::dbvtNVarChar};
    }

    // Owns the memory behind the cells and the unconverted names.
    PgResult m_result;
    std::vector<Column> m_columns;
    /// Null for UTF-8, whose text is read as it lies.
    ZQDB::SessionCharsetPtr m_charset;
    std::vector<std::string> m_names;
};

}  // namespace

std::unique_ptr<ZQDB::RsWrapper> WrapResult(PgResult result, ZQDB::SessionCharsetPtr charset) {
    return std::make_unique<Result>(std::move(result), std::move(charset));
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateRecordset(std::wstring_view command, PgResult result,
                                                   ZQDB::SessionCharsetPtr charset) {
    // A null result leaves the list empty, and the recordset is still created.
    ZQDB::ResultList results;
    if (result)
        results.push_back(WrapResult(std::move(result), std::move(charset)));
    return ZQDB::CreateRecordset(g_backend, command, std::move(results));
}

}  // namespace ZQDBPOSTGRES

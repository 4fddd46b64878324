/*
 * Presents a stored MySQL result as the backend's record set and turns its cells into values. On
 * construction each column gets a reading, a value type and, where needed, a character set. After
 * that Cell moves to a row and hands out its raw bytes, and Decode interprets them by the type
 * asked for or else by the column's own. ColumnCharsets finds the character sets by the server's
 * numbers and remembers them between results.
 */
#include "server/db/mysql/result.h"

#include <algorithm>
#include <string>
#include <vector>

#include "server/db/backend/decode.h"
#include "server/db/calendar.h"
#include "server/db/mysql/module.h"
#include "std/conv/conv.h"

namespace ZQDBMYSQL {
namespace {

using ZQDB::dbvalue_type_t;
using ZQDB::ValueData;
using ZQDB::ValueKind;

/// The sets that are followed, each by a table of the C library that decodes every character of the server's table
/// as the server does. The server's latin1 is Windows-1252 but for five bytes that it passes as they are.
constexpr ZQDB::CharsetName kCharsets[] = {
    {"latin1", "CP1252", "\x81\x8D\x8F\x90\x9D"},
    {"latin2", "ISO-8859-2"},
    {"latin5", "ISO-8859-9"},
    {"latin7", "ISO-8859-13"},
    {"cp1250", "CP1250"},
    {"cp1251", "CP1251"},
    {"cp1256", "CP1256"},
    {"cp1257", "CP1257"},
    {"cp850", "CP850"},
    {"cp852", "CP852"},
    {"koi8r", "KOI8-R"},
    {"hp8", "HP-ROMAN8"},
    {"ascii", "ASCII"},
    {"gbk", "GBK"},
    {"gb2312", "EUC-CN"},
    {"ucs2", "UCS-2BE"},
    {"utf16", "UTF-16BE"},
    {"utf16le", "UTF-16LE"},
    {"utf32", "UTF-32BE"},
};

constexpr unsigned kBinaryCharset = 63;

/// How the cells of a column are read when no type is asked for.
enum class Reading { Null, Number, Decimal, DateTime, Text, Bytes, Unsupported };

// `type` is the value type a cell gets when the caller asks for none. For some readings it does
// not steer the decoding: a Decimal goes to its own decoder.
struct Column {
    Reading reading;
    dbvalue_type_t type;
};

[[noreturn]] void ThrowInvalidDateTime() {
    ZQSTD_ThrowAssertionFailed(__FILE__, __LINE__, R"(!"Invalid datatime came from Db server")");
}

/// The word by which the server names a column type that this backend cannot read; the number of one it has no
/// word for.
std::wstring TypeWord(enum_field_types type) {
    switch (type) {
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return L"TIMESTAMP";
    case MYSQL_TYPE_INT24:
        return L"MEDIUMINT";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return L"DATE";
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return L"TIME";
    case MYSQL_TYPE_DATETIME2:
        return L"DATETIME";
    case MYSQL_TYPE_YEAR:
        return L"YEAR";
    case MYSQL_TYPE_VARCHAR:
        return L"VARCHAR";
    case MYSQL_TYPE_BIT:
        return L"BIT";
    case MYSQL_TYPE_JSON:
        return L"JSON";
    case MYSQL_TYPE_ENUM:
        return L"ENUM";
    case MYSQL_TYPE_SET:
        return L"SET";
    case MYSQL_TYPE_GEOMETRY:
        return L"GEOMETRY";
    default:
        return std::to_wstring(static_cast<int>(type));
    }
}

/// Keeps the code of a failed assertion, but names the column to convert in the query and its type.
[[noreturn]] void ThrowUnsupported(const MYSQL_FIELD& field) {
    const std::wstring word = TypeWord(field.type);
    ZQSTD_TRACE(1, kModule, L"Unsupported type '%ls'", word);
    ZQSTD_THROW_TEXT(ZQSTD::ErrAssertionFailed, L"Unsupported type '%ls' of column '%ls'", word,
                     ZQSTD::Utf8ToWide({field.name, field.name_length}));
}

/// The column's type as the server names it, where it names small integers by their display width.
enum_field_types AdjustedType(const MYSQL_FIELD& field) {
    enum_field_types type = field.type;
    // Narrows a 64-bit column by its display width. With BINARY_FLAG a width of 4 gives TINY, a
    // width of 11 gives LONG, and a width of 20 stays LONGLONG. The test for 4 has to come first,
    // since such widths pass the test for 11 too.
    if (type == MYSQL_TYPE_LONGLONG) {
        if (field.length <= 4 && (field.flags & BINARY_FLAG))
            type = MYSQL_TYPE_TINY;
        else if (field.length <= 11)
            type = MYSQL_TYPE_LONG;
    }
    switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_NEWDECIMAL:
        // For a stored result max_length is the longest value really present, so a column counts
        // as boolean only if both its declared width and its data are one character wide. A 64-bit
        // column of width 1 without BINARY_FLAG gets here as LONG and leaves as TINY.
        if (std::max(field.length, field.max_length) == 1) {
            ZQSTD_TRACE(5, kModule, L"Fixed boolean misrepresented by MySQL \n");
            return MYSQL_TYPE_TINY;
        }
        return type;
    default:
        return type;
    }
}

/// Every integer keeps its value, whatever its column's usual type; see ZQDB::DecodeNumber.
Column Describe(const MYSQL_FIELD& field) {
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    const bool isBinary = (field.flags & BINARY_FLAG) != 0;
    switch (AdjustedType(field)) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // Only a column with decimal places is read as a decimal. One declared DECIMAL(10,0) holds
        // whole numbers and is described like an integer column.
        if (field.decimals != 0)
            return {Reading::Decimal, ZQDB::dbvtDouble};
        return {Reading::Number, isUnsigned ? ZQDB::dbvtUInt32 : ZQDB::dbvtInt32};
    case MYSQL_TYPE_LONG:
        return {Reading::Number, isUnsigned ? ZQDB::dbvtUInt32 : ZQDB::dbvtInt32};
    case MYSQL_TYPE_TINY:
        // Every TINY is described as boolean, whether the server reported it so or AdjustedType
        // made it one.
        return {Reading::Number, ZQDB::dbvtBool};
    case MYSQL_TYPE_SHORT:
        return {Reading::Number, isUnsigned ? ZQDB::dbvtUInt16 : ZQDB::dbvtInt16};
    case MYSQL_TYPE_FLOAT:
        return {Reading::Number, ZQDB::dbvtSingle};
    case MYSQL_TYPE_DOUBLE:
        return {Reading::Number, ZQDB::dbvtDouble};
    case MYSQL_TYPE_NULL:
        return {Reading::Null, ZQDB::dbvtEmpty};
    case MYSQL_TYPE_LONGLONG:
        return {Reading::Number, isUnsigned ? ZQDB::dbvtUInt64 : ZQDB::dbvtInt64};
    case MYSQL_TYPE_DATETIME:
        return {Reading::DateTime, ZQDB::dbvtDateTime};
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
        // The server reports TEXT and BLOB columns under the same type codes, so the flag has to
        // tell text from bytes.
        return isBinary ? Column{Reading::Bytes, ZQDB::dbvtVarBinary} : Column{Reading::Text, ZQDB::dbvtNVarChar};
    default:
        return {Reading::Unsupported, ZQDB::dbvtEmpty};
    }
}

// Decodes by the given type alone, without looking at the column. Text is taken as UTF-8 here, so
// cells in another character set must be handled before this call, as Decode does.
void DecodeAs(std::string_view cell, dbvalue_type_t type, ValueData& data) {
    switch (ZQDB::KindOf(type)) {
    case ValueKind::Numeric:
    case ValueKind::Floating:
        return ZQDB::DecodeNumber(cell, type, data);
    case ValueKind::Time:
        if (const std::optional<ZQSTD::precise_time_t> time = ZQDB::ParseDateTime(cell))
            return data.SetDateTime(*time);
        ThrowInvalidDateTime();
    case ValueKind::String:
        return data.BorrowUtf8(cell);
    case ValueKind::Binary:
        return data.BorrowBinary(cell);
    default:
        // Types of no kind handled above, such as the dbvtEmpty of a NULL column, give a null
        // value.
        return data.SetNull();
    }
}

// Owns the library's result and keeps one current row. m_row, m_lengths and m_rowIndex describe
// that row and change together in Fetch.
class Result final : public ZQDB::RsWrapper {
public:
    // The base is built first, so it can still count rows and fields through `result` before the
    // pointer moves into m_result. From then on only m_result may be used.
    Result(Auto_MYSQL_RES result, const ZQDB::SessionCharsetPtr& names, ColumnCharsets& charsets)
        : RsWrapper(g_backend, static_cast<int64_t>(mysql_num_rows(result.get())),
                    static_cast<int32_t>(mysql_num_fields(result.get()))),
          m_result(std::move(result)),
          m_fields(mysql_fetch_fields(m_result.get())) {
        ZQSTD_ASSERT_TEXT((FieldCount() && m_fields) || (!FieldCount() && !m_fields),
                          "(nNumFields && pFields) || (!nNumFields && !pFields)");
        m_columns.reserve(FieldCount());
        m_charsets.reserve(FieldCount());
        for (int32_t column = 0; column < FieldCount(); ++column) {
            m_columns.push_back(Describe(m_fields[column]));
            m_charsets.push_back(charsets.ByNumber(m_fields[column].charsetnr));
        }
        // Without a session character set the field names are served as the library holds them,
        // and m_names stays empty, which is how FieldName tells the two cases apart.
        if (names) {
            m_names.resize(FieldCount());
            for (int32_t column = 0; column < FieldCount(); ++column)
                names->AppendUtf8({m_fields[column].name, m_fields[column].name_length}, m_names[column]);
        }
    }

    std::string_view FieldName(int32_t column) override {
        if (!m_names.empty())
            return m_names[column];
        return {m_fields[column].name, m_fields[column].name_length};
    }

    // A null pointer in the row is SQL NULL, unlike an empty text, which has a pointer and length
    // 0. The stored length is used because a binary cell may contain NUL bytes. The view points
    // into memory owned by m_result.
    std::optional<std::string_view> Cell(int64_t row, int32_t column) override {
        MoveTo(row);
        if (!m_row[column])
            return std::nullopt;
        return std::string_view(m_row[column], m_lengths[column]);
    }

    void Decode(std::string_view cell, int32_t column, dbvalue_type_t type, ValueData& data) override {
        const Column& own = m_columns[column];
        // Conversion comes first because DecodeAs would take the bytes for UTF-8. It applies
        // whenever the outcome is text, by request or by the column's own type; a number or time
        // asked of the same column goes on to DecodeAs with its raw bytes.
        if (const ZQDB::SessionCharsetPtr& charset = m_charsets[column];
            charset && ZQDB::KindOf(type == ZQDB::dbvtEmpty ? own.type : type) == ValueKind::String)
            return charset->AppendUtf8(cell, data.Buffer(ZQDB::dbvtNVarChar));
        // A type asked for overrides the column's reading. This is how a caller can read a column
        // whose own type is unsupported.
        if (type != ZQDB::dbvtEmpty)
            return DecodeAs(cell, type, data);
        // An empty text is no number and no time.
        if (cell.empty() && own.reading != Reading::Text && own.reading != Reading::Bytes)
            return data.SetNull();
        switch (own.reading) {
        case Reading::Number:
            return ZQDB::DecodeNumber(cell, own.type, data);
        case Reading::Decimal:
            return ZQDB::DecodeDecimal(cell, data);
        case Reading::Unsupported:
            ThrowUnsupported(m_fields[column]);
        default:
            return DecodeAs(cell, own.type, data);
        }
    }

    /// The cursor stays after the last record.
    void OnMovePastEnd() const override {}

private:
    /// Rows lie in a list: the places of those passed are kept, so that going back costs no walk.
    void MoveTo(int64_t row) {
        if (row == m_rowIndex)
            return;
        if (row != m_rowIndex + 1) {
            // With rows 0 to 4 passed and row 1 current, asking for row 9 gives nearest = 4: the
            // cursor jumps to row 4, m_rowIndex becomes 3, and the loop fetches rows 4 to 9.
            // Asking for row 3 of an untouched result gives nearest = -1 and starts from the first
            // row.
            const int64_t nearest = std::min(row, static_cast<int64_t>(m_offsets.size()) - 1);
            if (nearest < 0)
                mysql_data_seek(m_result.get(), 0);
            else
                mysql_row_seek(m_result.get(), m_offsets[nearest]);
            // The index is set one before the row under the cursor, so that the loop's next Fetch
            // reads exactly that row.
            m_rowIndex = nearest < 0 ? -1 : nearest - 1;
        }
        while (m_rowIndex < row)
            Fetch(m_rowIndex + 1);
    }

    // Expects the library's cursor to stand at `row`. The place is noted before the fetch, since
    // fetching moves the cursor on, and only when the row is new, so going over known rows adds no
    // duplicates.
    void Fetch(int64_t row) {
        if (row == static_cast<int64_t>(m_offsets.size()))
            m_offsets.push_back(mysql_row_tell(m_result.get()));
        m_row = mysql_fetch_row(m_result.get());
        // The library returns null past the last row, so asking for a row beyond the end stops
        // here.
        ZQSTD_ASSERT(m_row);
        // The lengths belong to the row just fetched and have to be taken again after each fetch.
        m_lengths = mysql_fetch_lengths(m_result.get());
        m_rowIndex = row;
    }

    // Must stay declared before m_fields, whose initializer reads from it; members are initialized
    // in order of declaration.
    Auto_MYSQL_RES m_result;
    MYSQL_FIELD* m_fields;
    std::vector<Column> m_columns;
    /// Null for a column in UTF-8 or binary, whose text is read as it lies.
    std::vector<ZQDB::SessionCharsetPtr> m_charsets;
    std::vector<std::string> m_names;
    // Entry i is the place of row i, without gaps from row 0 up to the furthest row fetched so
    // far.
    std::vector<MYSQL_ROW_OFFSET> m_offsets;
    // -1 means that no row has been fetched, so a first request for row 0 counts as the next row
    // and needs no seek.
    int64_t m_rowIndex = -1;
    MYSQL_ROW m_row = nullptr;
    unsigned long* m_lengths = nullptr;
};

}  // namespace

// Null means that no conversion is needed: the bytes are UTF-8 already or are not text.
ZQDB::SessionCharsetPtr CharsetNamed(std::string_view name) {
    if (name == "utf8mb4" || name == "utf8mb3" || name == "utf8" || name == "binary")
        return nullptr;
    return ZQDB::FindCharset(kCharsets, name);
}

// In these sets even an ASCII character takes two or four bytes.
bool IsWideCharset(std::string_view name) {
    return name == "ucs2" || name == "utf16" || name == "utf16le" || name == "utf32";
}

// The library is asked once per number. Null is a remembered answer too, so what counts is whether
// the entry is new, not whether it is set. The binary set keeps the null that try_emplace put
// there.
const ZQDB::SessionCharsetPtr& ColumnCharsets::ByNumber(unsigned number) {
    const auto [found, isNew] = m_found.try_emplace(number);
    if (isNew && number != kBinaryCharset) {
        const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(number);
        // A number unknown to the client library gets an object that carries only a label. As it
        // is not null, Decode does not mistake the column's text for UTF-8.
        found->second =
            charset ? CharsetNamed(charset->csname)
                    : std::make_shared<const ZQDB::SessionCharset>(L"number " + std::to_wstring(number), nullptr);
    }
    return found->second;
}

// Takes over the result, which must not be null. `names` may be null, while `columns` is used only
// during construction, where the sets found are copied into the wrapper.
std::unique_ptr<ZQDB::RsWrapper> WrapResult(Auto_MYSQL_RES result, const ZQDB::SessionCharsetPtr& names,
                                            ColumnCharsets& columns) {
    ZQSTD_CHECK(result, pRes);
    return std::make_unique<Result>(std::move(result), names, columns);
}

}  // namespace ZQDBMYSQL

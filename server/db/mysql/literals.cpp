/*
 * Writes the MySQL spelling of names, text, casts and the drop call, and supplies the word tables
 * that the shared TranslatingLiterals base receives through kVocabulary. The free quoting
 * functions do the work, and DbLiteralsImpl adds what it knows of the server's utf8mb4 support.
 * Cast first looks for a conversion procedure and builds a CAST expression only where there is
 * none.
 */
#include "server/db/mysql/literals.h"

#include <algorithm>

#include "server/db/backend/quoting.h"
#include "server/db/backend/value_data.h"
#include "server/db/mysql/module.h"
#include "std/conv/conv.h"

namespace ZQDBMYSQL {
namespace {

constexpr const wchar_t* kUnicodeSuffix = L" UNICODE COLLATE ucs2_unicode_ci";

// An entry with a name alone has no replacement. NVARCHAR shows the full form: it has VARCHAR as
// its replacement, TEXT for the maximum length, and a suffix that makes the column Unicode.
constexpr ZQDB::ColumnType kColumnTypes[] = {
    {.name = L"CHAR"},
    {.name = L"TEXT"},
    {.name = L"INT"},
    {.name = L"INTEGER"},
    {.name = L"BIGINT"},
    {.name = L"DATETIME"},
    {.name = L"BINARY"},
    {.name = L"VARBINARY"},
    {.name = L"VARCHAR", .becomesAtMax = L"TEXT"},
    {.name = L"NVARCHAR", .becomes = L"VARCHAR", .becomesAtMax = L"TEXT", .suffix = kUnicodeSuffix},
    {.name = L"NCHAR", .becomes = L"CHAR", .suffix = kUnicodeSuffix},
    {.name = L"NTEXT", .becomes = L"TEXT", .suffix = kUnicodeSuffix},
    {.name = L"IMAGE", .becomes = L"MEDIUMBLOB"},
    {.name = L"BIT", .becomes = L"BOOL"},
};

constexpr const wchar_t* kFunctions[] = {L"UTC_TIMESTAMP", L"CHAR_LENGTH", L"IFNULL", L"CRC32", L"JOIN", L"JOIN"};

constexpr ZQDB::Vocabulary kVocabulary{
    .nameQuote = L'`', .create = L"CREATE ", .columnTypes = kColumnTypes, .functions = kFunctions};

/// The procedures of the database that convert to these types; null where a CAST serves.
const wchar_t* CastProcedure(ZQDB::dbvalue_type_t type) {
    switch (type) {
    case ZQDB::dbvtInt8:
    case ZQDB::dbvtInt16:
    case ZQDB::dbvtInt32:
        return L"QG_CAST2INT";
    case ZQDB::dbvtInt64:
        return L"QG_CAST2BIGINT";
    case ZQDB::dbvtSingle:
        return L"QG_CAST2FLOAT";
    case ZQDB::dbvtDouble:
        return L"QG_CAST2REAL";
    case ZQDB::dbvtBool:
        return L"QG_CAST2BIT";
    default:
        return nullptr;
    }
}

// Cast comes here only for types without a procedure. A type that is neither time, text nor binary
// and that CastProcedure does not list therefore ends in the throw.
const wchar_t* CastWord(ZQDB::dbvalue_type_t type) {
    switch (ZQDB::KindOf(type)) {
    case ZQDB::ValueKind::Time:
        return L"DATETIME";
    case ZQDB::ValueKind::String:
        return L"CHAR";
    case ZQDB::ValueKind::Binary:
        return L"BINARY";
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "type");
    }
}

const wchar_t* CharsetIntroducer(bool hasUtf8mb4) {
    return hasUtf8mb4 ? L"_utf8mb4" : L"_utf8";
}

}  // namespace

std::wstring QuoteIdentifier(std::wstring_view name) {
    return ZQDB::QuoteName(name, kVocabulary.nameQuote, kVocabulary.nameQuote);
}

std::wstring QuoteString(std::wstring_view text, bool bUnicode, bool hasUtf8mb4) {
    // A backslash means itself only under NO_BACKSLASH_ESCAPES, and a NUL is an escape in either mode: in hex
    // digits, neither can depend on the session.
    if (text.find_first_of(std::wstring_view(L"\\\0", 2)) != std::wstring_view::npos) {
        // A NUL followed by "A" becomes _utf8mb4 X'0041'. The introducer is added whatever
        // bUnicode says, because MySQL takes a bare X'...' for binary data, not text.
        const std::string bytes = ZQSTD::WideToUtf8(text);
        return CharsetIntroducer(hasUtf8mb4) + (L" X'" + ZQSTD::Bin2HexW(bytes.data(), bytes.size()) + L'\'');
    }
    const bool isAscii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    const std::wstring quoted = ZQDB::Enclose(text, L'\'', L'\'');
    // Pure ASCII reads the same in utf8 and utf8mb4, so the introducer is left out even when
    // bUnicode is set.
    return bUnicode && !isAscii ? CharsetIntroducer(hasUtf8mb4) + quoted : quoted;
}

std::wstring QuoteString(const wchar_t* text, bool bUnicode, bool hasUtf8mb4) {
    return text ? QuoteString(std::wstring_view(text), bUnicode, hasUtf8mb4) : ZQDB::kNullLiteral;
}

DbLiteralsImpl::DbLiteralsImpl(ZQSTD::ZQBaseQI& owner) : TranslatingLiterals(g_backend, owner, kVocabulary) {}

// The expression goes in as it stands, so the caller must pass finished SQL. Casting x to
// dbvtNVarChar with size 20 gives (CAST(x AS CHAR(20) UNICODE) COLLATE ucs2_unicode_ci); the outer
// parentheses keep the COLLATE with its cast inside a larger expression. Types with a procedure
// ignore nSize.
std::wstring DbLiteralsImpl::Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) {
    ZQSTD_CHECK(!wstrInitialExpression.empty(), wstrInitialExpression);
    if (const wchar_t* procedure = CastProcedure(type))
        return procedure + (L'(' + wstrInitialExpression + L')');
    const bool isUnicode = type == ZQDB::dbvtNChar || type == ZQDB::dbvtNVarChar;
    std::wstring cast = isUnicode ? L"(" : L"";
    cast += L"CAST(" + wstrInitialExpression + L" AS " + CastWord(type);
    // A size of 0 means no length is written. After DATETIME the number would set the digits of
    // fractional seconds, not a length, so it is left out there.
    if (type != ZQDB::dbvtDateTime && nSize != 0)
        cast += ZQSTD::Format(L"(%u)", static_cast<uint32_t>(nSize));
    if (isUnicode)
        return cast + L" UNICODE) COLLATE ucs2_unicode_ci)";
    return cast + L')';
}

std::wstring DbLiteralsImpl::TimeConstant(const std::wstring& quoted) const {
    return L"CAST(" + quoted + L" AS DATETIME)";
}

std::wstring DbLiteralsImpl::QuoteText(std::wstring_view text, bool bUnicode) const {
    return QuoteString(text, bUnicode, m_hasUtf8mb4);
}

std::wstring DbLiteralsImpl::DropStatement(const std::wstring& table) const {
    // The procedure's name is quoted as an identifier, but the table is an argument to it and so
    // goes in as a string literal.
    return L"CALL " + QuoteIdentifier(L"QG_TRUNCATE_IF_EXISTS") + L'(' + QuoteString(table, false, m_hasUtf8mb4) + L')';
}

}  // namespace ZQDBMYSQL

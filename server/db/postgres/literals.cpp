/*
 * Writes values, names and types as Postgres SQL text. The vocabulary of column types and
 * functions goes to the translating base class, while the overrides supply what differs in
 * Postgres: literals, casts and the drop statement. The free functions keep no state, and the
 * overrides for text and binary values only forward to them, so both ways give the same literal.
 */
#include "server/db/postgres/literals.h"

#include "server/db/backend/quoting.h"
#include "server/db/postgres/module.h"

namespace ZQDBPOSTGRES {
namespace {

// BYTEA takes no length in Postgres, so the binary types lose their argument; DATETIME loses its
// own because TIMESTAMP(3) already carries a precision. BIT becomes SMALLINT, which CastType also
// uses for dbvtBool, so columns and casts agree.
constexpr ZQDB::ColumnType kColumnTypes[] = {
    {.name = L"CHAR"},
    {.name = L"TEXT"},
    {.name = L"INT"},
    {.name = L"INTEGER"},
    {.name = L"BIGINT"},
    {.name = L"BINARY", .becomes = L"BYTEA", .takesArguments = false},
    {.name = L"VARBINARY", .becomes = L"BYTEA", .takesArguments = false},
    {.name = L"IMAGE", .becomes = L"BYTEA", .takesArguments = false},
    {.name = L"NTEXT", .becomes = L"TEXT"},
    {.name = L"BIT", .becomes = L"SMALLINT"},
    {.name = L"VARCHAR", .becomesAtMax = L"TEXT"},
    {.name = L"NVARCHAR", .becomes = L"VARCHAR", .becomesAtMax = L"TEXT"},
    {.name = L"NCHAR", .becomes = L"CHAR"},
    {.name = L"DATETIME", .becomes = L"TIMESTAMP(3)", .takesArguments = false},
};

/// The two in quotes are functions that the database defines.
constexpr const wchar_t* kFunctions[] = {LR"("GETUTCDATE")", L"CHAR_LENGTH", L"COALESCE",
                                         LR"("CRC32")",      L"JOIN",        L"JOIN"};

constexpr ZQDB::Vocabulary kVocabulary{
    .nameQuote = L'"', .create = L"CREATE  ", .columnTypes = kColumnTypes, .functions = kFunctions};

// A size of 0 means no length: dbvtNVarChar gives VARCHAR(20) for 20 and plain VARCHAR for 0.
// Types without a length ignore the size, and a type not listed raises a bad-parameter error.
std::wstring CastType(ZQDB::dbvalue_type_t type, uint32_t size) {
    const std::wstring length = size == 0 ? L"" : ZQSTD::Format(L"(%u)", size);
    switch (type) {
    case ZQDB::dbvtInt8:
    case ZQDB::dbvtInt16:
    case ZQDB::dbvtInt32:
        return L"INT";
    case ZQDB::dbvtInt64:
        return L"BIGINT";
    case ZQDB::dbvtSingle:
        return L"FLOAT4";
    case ZQDB::dbvtDouble:
        return L"FLOAT8";
    case ZQDB::dbvtBool:
        return L"SMALLINT";
    case ZQDB::dbvtDateTime:
        return L"TIMESTAMP(3)";
    case ZQDB::dbvtChar:
    case ZQDB::dbvtNChar:
        return L"CHAR" + length;
    case ZQDB::dbvtVarChar:
    case ZQDB::dbvtNVarChar:
        return L"VARCHAR" + length;
    case ZQDB::dbvtBinary:
    case ZQDB::dbvtVarBinary:
        return L"BYTEA";
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "type");
    }
}

}  // namespace

std::wstring QuoteIdentifier(std::wstring_view name) {
    return ZQDB::QuoteName(name, kVocabulary.nameQuote, kVocabulary.nameQuote);
}

// A text without '$' or backslash reads the same in either string mode and stays a plain literal.
// Otherwise the enclosed text is rewritten as an escape string: a\b$5 becomes E'a\\b\x245'.
std::wstring QuoteString(std::wstring_view text) {
    std::wstring quoted = ZQDB::Enclose(text, L'\'', L'\'');
    if (quoted.find_first_of(L"$\\") == std::wstring::npos)
        return quoted;
    std::wstring escaped = L"E";
    for (const wchar_t c : quoted) {
        // Postgres reads at most two hex digits after \x, so a digit that follows the dollar sign
        // is not swallowed.
        if (c == L'$')
            escaped += LR"(\x24)";
        else
            escaped.append(c == L'\\' ? 2 : 1, c);
    }
    return escaped;
}

std::wstring ByteaLiteral(const void* data, size_t size) {
    if (!data || size == 0)
        return ZQDB::kNullLiteral;
    // The escape string turns the doubled backslash into one, which leaves bytea's hex form: the
    // bytes 01 20 give bytea E'\\x0120'.
    return LR"(bytea E'\\x)" + ZQSTD::Bin2HexW(data, size) + L'\'';
}

DbLiteralsImpl::DbLiteralsImpl(ZQSTD::ZQBaseQI& owner) : TranslatingLiterals(g_backend, owner, kVocabulary) {}

std::wstring DbLiteralsImpl::BinaryLiteral(const void* pData, size_t nSize) {
    return ByteaLiteral(pData, nSize);
}

// The expression goes in as it stands, neither quoted nor checked beyond being non-empty: price
// with dbvtInt64 gives CAST(price AS BIGINT).
std::wstring DbLiteralsImpl::Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) {
    ZQSTD_CHECK(!wstrInitialExpression.empty(), wstrInitialExpression);
    return L"CAST(" + wstrInitialExpression + L" AS " + CastType(type, nSize) + L')';
}

std::wstring DbLiteralsImpl::TimeConstant(const std::wstring& quoted) const {
    return L"TIMESTAMP " + quoted;
}

// Postgres has no separate literal for Unicode text, so the flag changes nothing.
std::wstring DbLiteralsImpl::QuoteText(std::wstring_view text, bool /*bUnicode*/) const {
    return QuoteString(text);
}

std::wstring DbLiteralsImpl::DropStatement(const std::wstring& table) const {
    return L"DROP TABLE IF EXISTS " + table;
}

}  // namespace ZQDBPOSTGRES

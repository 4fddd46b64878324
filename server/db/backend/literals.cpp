/*
 * Builds the SQL text in which database dialects differ: constants, table names, column types and
 * time-difference calls. BackendLiterals turns values into constants and leaves text quoting, the
 * form of a time constant and the opening of a time-difference call to its subclasses.
 * TranslatingLiterals rewrites T-SQL names with the words of its Vocabulary. Its table methods
 * share StripTemporaryMark and TableName, so creating, naming and dropping a table agree on one
 * spelling. The SQL is handed back as text, not run here.
 */
#include "server/db/backend/literals.h"

#include "server/db/backend/quoting.h"
#include "server/db/calendar.h"
#include "server/db/sql_pst.h"
#include "std/base/query.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"

namespace ZQDB {
namespace {

constexpr std::wstring_view kTemporaryPrefix = L"__ttmp_";

struct Table {
    const wchar_t* name;
    bool isTemporary;
};

// Takes either temporary mark off a name: "#orders" and "__ttmp_orders" both give "orders" with
// the flag set, while an unmarked name keeps the caller's flag. The result points into szwTable,
// which must outlive it.
Table StripTemporaryMark(const wchar_t* szwTable, bool bTemporary) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwTable), szwTable);
    if (*szwTable == L'#')
        return {szwTable + 1, true};
    if (std::wstring_view(szwTable).starts_with(kTemporaryPrefix))
        return {szwTable + kTemporaryPrefix.size(), true};
    return {szwTable, bTemporary};
}

struct TypeText {
    std::wstring base;
    std::wstring arguments;
};

TypeText SplitType(const std::wstring& wstrName) {
    const size_t open = wstrName.find(L'(');
    const size_t close = wstrName.rfind(L')');
    TypeText type{wstrName.substr(0, open), {}};
    if (open != std::wstring::npos || close != std::wstring::npos) {
        // Parentheses must come as a pair with something before them, so "(10)", "int)" and "int("
        // fail here. For "decimal(10, 2)" open is 7 and close is 13, which makes the five
        // characters "10, 2" the arguments.
        ZQSTD_CHECK(open > 0 && open < close && close != std::wstring::npos, wstrName);
        type.arguments = wstrName.substr(open + 1, close - open - 1);
    }
    ZQSTD::TrimString(type.base);
    return type;
}

}  // namespace

std::wstring BackendLiterals::TimeLiteral(int64_t tTime) {
    const std::optional<CivilTime> time = ToCivilTime(tTime);
    // -1 stands for no time and gives NULL, as does a value that ToCivilTime cannot convert.
    if (tTime == -1 || !time)
        return kNullLiteral;
    return TimeConstant(ZQSTD::Format(L"'%04d-%02d-%02d %02d:%02d:%02d'", time->year, time->month, time->day,
                                      time->hour, time->minute, time->second));
}

std::wstring BackendLiterals::StringLiteral(const std::wstring& wstrValue, bool bUnicode) {
    return QuoteText(wstrValue, bUnicode);
}

std::wstring BackendLiterals::StringLiteral(const wchar_t* szwValue, bool bUnicode) {
    return szwValue ? QuoteText(szwValue, bUnicode) : kNullLiteral;
}

std::wstring BackendLiterals::IntLiteral(int32_t nValue) {
    return Int64Literal(nValue);
}

std::wstring BackendLiterals::Int64Literal(int64_t llValue) {
    // The parentheses keep the sign apart from what precedes it: after a minus, a bare -5 would
    // make "--5", where standard SQL begins a comment. So -5 becomes "(-5)" and 5 stays "5".
    return ZQSTD::Format(llValue < 0 ? L"(%lld)" : L"%lld", llValue);
}

std::wstring BackendLiterals::BinaryLiteral(const void* pData, size_t nSize) {
    // An empty buffer gives NULL just as a null pointer does.
    return pData && nSize != 0 ? L"0x" + ZQSTD::Bin2HexW(pData, nSize) : kNullLiteral;
}

std::wstring BackendLiterals::BoolLiteral(bool bValue) {
    return IntLiteral(bValue ? 1 : 0);
}

ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> BackendLiterals::GetSqlPst() {
    auto pResult = ZQSTD::QueryAs<ZQDBPST::DbSqlPst>(this);
    ZQSTD_ASSERT(pResult);
    return pResult;
}

std::wstring BackendLiterals::DateDiffSec(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) {
    return DateDiff(wstrStartTime, wstrEndTime, TimeUnit::Second);
}

std::wstring BackendLiterals::DateDiffMin(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) {
    return DateDiff(wstrStartTime, wstrEndTime, TimeUnit::Minute);
}

std::wstring BackendLiterals::DateDiffHour(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) {
    return DateDiff(wstrStartTime, wstrEndTime, TimeUnit::Hour);
}

std::wstring BackendLiterals::DateDiffDay(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) {
    return DateDiff(wstrStartTime, wstrEndTime, TimeUnit::Day);
}

std::wstring BackendLiterals::DateDiff(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime,
                                       TimeUnit unit) const {
    ZQSTD_CHECK(!wstrStartTime.empty(), wstrStartTime);
    ZQSTD_CHECK(!wstrEndTime.empty(), wstrEndTime);
    // Both times go in as they stand, so each must already be an SQL expression, such as a column
    // or the result of TimeLiteral. The opening brings the left parenthesis with it.
    std::wstring call = DateDiffOpening(unit) + wstrStartTime + L", " + wstrEndTime + L") ";
    ZQSTD_TRACE(4, m_backend.name, L"%ls: result '%ls'", m_backend.Qualify("DbLiteralsImpl::DateDiff"), call);
    return call;
}

std::wstring TranslatingLiterals::CreateTable(const wchar_t* szwTable, bool bTemporary) {
    return CreateTableIfNotExists(szwTable, bTemporary);
}

std::wstring TranslatingLiterals::CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) {
    const Table table = StripTemporaryMark(szwTable, bTemporary);
    return ZQSTD::Format(L"%ls%lsTABLE IF NOT EXISTS %ls ", m_vocabulary.create,
                         table.isTemporary ? L"TEMPORARY " : L"", TableName(table.name, table.isTemporary));
}

std::wstring TranslatingLiterals::TableName(const wchar_t* szwTable, bool bTemporary) {
    const Table table = StripTemporaryMark(szwTable, bTemporary);
    // The mark goes back on inside the quotes and in one form, so "#orders" is named
    // "__ttmp_orders".
    return Quote(std::wstring(table.isTemporary ? kTemporaryPrefix : L"") + table.name);
}

std::wstring TranslatingLiterals::DropTableIfExists(const wchar_t* szwTable, bool bTemporary) {
    const Table table = StripTemporaryMark(szwTable, bTemporary);
    return DropStatement(TableName(table.name, table.isTemporary));
}

std::wstring TranslatingLiterals::TranslateName(const std::wstring& wstrName, uint32_t nKind) {
    switch (nKind) {
    case NamePath:
        return TranslatePath(wstrName);
    case NameIdentifier:
    case NameAlias:
        return Quote(wstrName);
    case NameType:
    case NameTypeVariant:
        return TranslateType(wstrName);
    default:
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    }
}

std::wstring TranslatingLiterals::GetFunctionName(int32_t nFunction) {
    // The cast turns a negative number into a huge one, so one comparison rejects both ends of the
    // range.
    if (static_cast<size_t>(nFunction) >= m_vocabulary.functions.size())
        ZQSTD_FatalStop();
    return m_vocabulary.functions[nFunction];
}

std::wstring TranslatingLiterals::DateDiffOpening(TimeUnit unit) const {
    // Indexed by TimeUnit, so the order must match its enumerators: Second is 0 and picks
    // QG_DATEDIFF_SEC. A unit added there needs a name here, or the index runs past the end.
    constexpr const wchar_t* kFunctions[] = {L"QG_DATEDIFF_SEC", L"QG_DATEDIFF_MIN", L"QG_DATEDIFF_HOUR",
                                             L"QG_DATEDIFF_DAY"};
    return Quote(kFunctions[static_cast<int>(unit)]) + L'(';
}

std::wstring TranslatingLiterals::Quote(std::wstring_view name) const {
    return QuoteName(name, m_vocabulary.nameQuote, m_vocabulary.nameQuote);
}

std::wstring TranslatingLiterals::TranslatePath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    ZQSTD::SplitString(path, L".", parts);
    std::wstring translated;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty())
            continue;
        if (!translated.empty())
            translated += L'.';
        // The next-to-last part is the table, so in "db.#orders.id" only "#orders" (i is 1, and 1
        // + 2 equals 3) gets the temporary prefix. A single part is merely quoted; adding 2 to i,
        // instead of subtracting it from the size, avoids unsigned wraparound there.
        translated += i + 2 == parts.size() ? TableName(parts[i].c_str(), false) : Quote(parts[i]);
    }
    return translated;
}

std::wstring TranslatingLiterals::TranslateType(const std::wstring& wstrName) const {
    const TypeText given = SplitType(wstrName);
    const bool isMax = ZQSTD::EqualsNoCase(given.arguments, L"MAX");
    for (const ColumnType& type : m_vocabulary.columnTypes) {
        if (!ZQSTD::EqualsNoCase(given.base, type.name))
            continue;
        // A type without a becomesAtMax uses its ordinary translation for "(MAX)" too. A null base
        // keeps the caller's spelling.
        const wchar_t* base = isMax && type.becomesAtMax ? type.becomesAtMax : type.becomes;
        std::wstring translated = base ? base : given.base;
        // MAX itself is never copied to the result; other arguments, such as "(10, 2)", are,
        // provided the type takes them.
        if (type.takesArguments && !isMax && !given.arguments.empty())
            translated += L'(' + given.arguments + L')';
        return translated + type.suffix;
    }
    ZQSTD_TRACE(1, m_backend.name, L"Unsupported type '%ls'", wstrName);
    ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "wstrName");
}

}  // namespace ZQDB

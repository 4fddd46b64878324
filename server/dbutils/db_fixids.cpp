#include "server/dbutils/db_fixids.h"

#include <algorithm>

#include "platform/text.h"
#include "std/err/error.h"
#include "std/strings/numbers.h"
#include "std/trc/trace.h"

namespace ZQDBUT {
namespace {

constexpr const wchar_t* kModule = L"ZQDBU_FIXIDS";
constexpr const char* kFunction = "ZQDBUT::FixIds";

bool IsIdentifierChar(wchar_t c) {
    return c == L'_' || platform::IsLetterOrDigit(c);
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsPlainChar(wchar_t c) {
    return c != L'\'' && c != L'$';
}

/// Reads SQL text from left to right.
class Scanner {
public:
    explicit Scanner(std::wstring_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }
    bool IsAt(std::wstring_view text) const { return m_text.substr(m_pos).starts_with(text); }

    bool Skip(std::wstring_view text) {
        const bool found = IsAt(text);
        m_pos += found ? text.size() : 0;
        return found;
    }

    std::wstring_view ReadWhile(bool (*accept)(wchar_t)) {
        const size_t start = m_pos;
        while (!AtEnd() && accept(m_text[m_pos]))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    /// From the opening quote to the closing one, or to the end. A doubled quote reads as two literals in a row,
    /// which copy to the same text.
    std::wstring_view ReadLiteral(bool backslashEscapes) {
        const size_t start = m_pos++;
        while (!AtEnd() && !Skip(L"'"))
            m_pos = std::min(m_pos + (backslashEscapes && IsAt(L"\\") ? 2 : 1), m_text.size());
        return m_text.substr(start, m_pos - start);
    }

    /// Identifiers joined by dots, up to a ".*".
    std::wstring ReadName() {
        std::wstring wstrId(ReadWhile(IsIdentifierChar));
        if (wstrId.empty())
            ZQSTD_TRACE(2, kModule, L"%hs: FAILED (pos = %d): '%ls'", kFunction, m_pos, m_text);
        ZQSTD_ASSERT(!wstrId.empty());

        while (SkipSpaces() && !IsAt(L".*") && Skip(L".")) {
            const std::wstring_view part = ReadWhile(IsIdentifierChar);
            ZQSTD_ASSERT_TEXT(!part.empty(), "L'*' == szwValue[pos]");
            wstrId.append(L".").append(part);
        }
        return wstrId;
    }

    /// An identifier, perhaps with a length in parentheses.
    std::wstring ReadType() {
        std::wstring wstrType(ReadWhile(IsIdentifierChar));
        ZQSTD_ASSERT(!wstrType.empty());
        if (!SkipSpaces() || !Skip(L"("))
            return wstrType;

        ZQSTD_ASSERT_TEXT(SkipSpaces(), kEndsEarly);
        int32_t nCount = 0;
        ZQSTD::ParseInt32(std::wstring(ReadWhile(IsDigit)).c_str(), &nCount);
        ZQSTD_ASSERT(nCount > 0);
        ZQSTD_ASSERT_TEXT(SkipSpaces(), kEndsEarly);
        ZQSTD_ASSERT_TEXT(Skip(L")"), "L')' == szwValue[pos]");
        return ZQSTD::Format(L"%ls(%d)", wstrType, nCount);
    }

private:
    static constexpr const char* kEndsEarly = "FixIds__SkipSpaces(szwValue, pos)";

    /// False when nothing follows them.
    bool SkipSpaces() {
        ReadWhile(platform::IsSpace);
        return !AtEnd();
    }

    std::wstring_view m_text;
    size_t m_pos = 0;
};

bool HasBackslashEscapes(int32_t dialect) {
    if (dialect < ZQDB::DialectSqlServer || dialect > ZQDB::DialectPostgres)
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Unexpected dbtype: %d", dialect);
    return dialect == ZQDB::DialectMySql;
}

}  // namespace

bool IsName(std::wstring_view text) {
    Scanner scanner(text);
    do {
        if (scanner.ReadWhile(IsIdentifierChar).empty())
            return false;
    } while (scanner.Skip(L"."));
    return scanner.AtEnd();
}

std::wstring FixIds(const std::wstring& wstrText, ZQDB::DbLiterals* pLiterals, bool bVariant) {
    ZQSTD_CHECK(pLiterals, pLiterals);
    const int32_t dialect = pLiterals->GetDbType();
    const ZQDB::NameKind typeKind = bVariant ? ZQDB::NameTypeVariant : ZQDB::NameType;

    std::wstring result;
    for (Scanner scanner(wstrText); !scanner.AtEnd();) {
        if (scanner.IsAt(L"'"))
            result += scanner.ReadLiteral(HasBackslashEscapes(dialect));
        else if (scanner.Skip(L"$$"))
            result += pLiterals->TranslateName(scanner.ReadType(), typeKind) + L' ';
        else if (scanner.Skip(L"$"))
            result += pLiterals->TranslateName(scanner.ReadName(), ZQDB::NamePath) + L' ';
        else
            result += scanner.ReadWhile(IsPlainChar);
    }
    ZQSTD_TRACE(2, kModule, L"%hs: '%ls' -> '%ls'", kFunction, wstrText, result);
    return result;
}

}  // namespace ZQDBUT

#pragma once

#include "server/db/backend/literals.h"

namespace ZQDBMYSQL {

std::wstring QuoteIdentifier(std::wstring_view name);

/// A literal that means `text` whether or not the session takes backslashes for escapes. `bUnicode` gives text
/// beyond ASCII the server's Unicode character set, utf8mb4 where `hasUtf8mb4` says the server has it.
std::wstring QuoteString(std::wstring_view text, bool bUnicode, bool hasUtf8mb4 = true);

/// NULL for a null pointer.
std::wstring QuoteString(const wchar_t* text, bool bUnicode, bool hasUtf8mb4);

class DbLiteralsImpl final : public ZQDB::TranslatingLiterals {
public:
    explicit DbLiteralsImpl(ZQSTD::ZQBaseQI& owner);

    /// Call it before the object is shared.
    void SetHasUtf8mb4(bool hasUtf8mb4) { m_hasUtf8mb4 = hasUtf8mb4; }

    int32_t GetDbType() override { return ZQDB::DialectMySql; }
    std::wstring Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) override;

private:
    std::wstring TimeConstant(const std::wstring& quoted) const override;
    std::wstring QuoteText(std::wstring_view text, bool bUnicode) const override;
    std::wstring DropStatement(const std::wstring& table) const override;

    bool m_hasUtf8mb4 = true;
};

}  // namespace ZQDBMYSQL

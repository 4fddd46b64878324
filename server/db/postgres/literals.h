#pragma once

#include "server/db/backend/literals.h"

namespace ZQDBPOSTGRES {

std::wstring QuoteIdentifier(std::wstring_view name);

/// A literal that means `text` whatever standard_conforming_strings says, and that holds no '$', so it is also safe
/// inside a dollar-quoted block.
std::wstring QuoteString(std::wstring_view text);

/// NULL when there are no bytes. An escape string, so it means the same bytes whatever standard_conforming_strings
/// says: a batch may switch the mode at any time, and a literal made earlier must not change its meaning.
std::wstring ByteaLiteral(const void* data, size_t size);

class DbLiteralsImpl final : public ZQDB::TranslatingLiterals {
public:
    explicit DbLiteralsImpl(ZQSTD::ZQBaseQI& owner);

    std::wstring BinaryLiteral(const void* pData, size_t nSize) override;
    int32_t GetDbType() override { return ZQDB::DialectPostgres; }
    std::wstring Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) override;

private:
    std::wstring TimeConstant(const std::wstring& quoted) const override;
    std::wstring QuoteText(std::wstring_view text, bool bUnicode) const override;
    std::wstring DropStatement(const std::wstring& table) const override;
};

}  // namespace ZQDBPOSTGRES

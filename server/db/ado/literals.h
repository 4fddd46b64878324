/*
 * Declares the T-SQL dialect as overrides that return pieces of SQL as text and run nothing
 * themselves. The one piece of state it adds is the join setting, which Init loads and
 * GetFunctionName reads.
 */
#pragma once

#include "server/db/backend/literals.h"

namespace ZQDBADO {

/// The T-SQL dialect. Names stay inside their brackets and the names inside OBJECT_ID('...') inside their quotes.
class DbLiteralsImpl final : public ZQDB::BackendLiterals {
public:
    explicit DbLiteralsImpl(ZQSTD::ZQBaseQI& owner);

    /// Reads the join setting.
    void Init();

    std::wstring CreateTable(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring TableName(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring DropTableIfExists(const wchar_t* szwTable, bool bTemporary) override;
    int32_t GetDbType() override { return ZQDB::DialectSqlServer; }
    std::wstring TranslateName(const std::wstring& wstrName, uint32_t nKind) override;
    std::wstring GetFunctionName(int32_t nFunction) override;
    std::wstring Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) override;

private:
    std::wstring TimeConstant(const std::wstring& quoted) const override;
    std::wstring QuoteText(std::wstring_view text, bool bUnicode) const override;
    std::wstring DateDiffOpening(ZQDB::TimeUnit unit) const override;

    // Holds until Init has read the server flag. When false, GetFunctionName answers JOIN for the
    // hash join and for the merge join alike.
    bool m_bUseHashJoin = true;
};

}  // namespace ZQDBADO

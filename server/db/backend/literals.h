#pragma once

#include "server/db/backend/module.h"
#include "server/db/forwarders.h"
#include "server/db/literals.h"

namespace ZQDB {

enum class TimeUnit { Second, Minute, Hour, Day };

/// What all dialects write alike. The object lives in its factory.
class BackendLiterals : public Forwarder<DbLiterals2> {
public:
    std::wstring TimeLiteral(int64_t tTime) override;
    std::wstring StringLiteral(const std::wstring& wstrValue, bool bUnicode) override;
    std::wstring StringLiteral(const wchar_t* szwValue, bool bUnicode) override;
    std::wstring IntLiteral(int32_t nValue) override;
    std::wstring Int64Literal(int64_t llValue) override;

    /// "0x" and hexadecimal digits.
    std::wstring BinaryLiteral(const void* pData, size_t nSize) override;

    std::wstring BoolLiteral(bool bValue) override;
    ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> GetSqlPst() override;
    std::wstring DateDiffSec(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override;
    std::wstring DateDiffMin(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override;
    std::wstring DateDiffHour(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override;
    std::wstring DateDiffDay(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) override;

protected:
    BackendLiterals(const BackendModule& backend, ZQSTD::ZQBaseQI& owner) : Forwarder(owner), m_backend(backend) {}

    /// The constant for a moment that comes as 'YYYY-MM-DD hh:mm:ss', with its quotes.
    virtual std::wstring TimeConstant(const std::wstring& quoted) const = 0;

    virtual std::wstring QuoteText(std::wstring_view text, bool bUnicode) const = 0;

    /// A call that gives a time difference, up to where its last two arguments begin.
    virtual std::wstring DateDiffOpening(TimeUnit unit) const = 0;

    const BackendModule& m_backend;

private:
    std::wstring DateDiff(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime, TimeUnit unit) const;
};

/// What becomes of one T-SQL column type.
struct ColumnType {
    const wchar_t* name;
    const wchar_t* becomes = nullptr;       ///< Null: it stays as the caller wrote it.
    const wchar_t* becomesAtMax = nullptr;  ///< Where "(MAX)" makes it another type.
    const wchar_t* suffix = L"";
    bool takesArguments = true;
};

/// The words of a TranslatingLiterals.
struct Vocabulary {
    wchar_t nameQuote;
    const wchar_t* create;                      ///< The first word of CREATE TABLE, with its blanks.
    std::span<const ColumnType> columnTypes;    ///< Compared in any letter case.
    std::span<const wchar_t* const> functions;  ///< By SqlFunction.
};

/// A dialect that stands in for T-SQL. A table is temporary when the caller says so or when its name begins with "#"
/// or "__ttmp_", and is then named with that prefix; column types are translated; time differences are functions that
/// the database defines.
class TranslatingLiterals : public BackendLiterals {
public:
    std::wstring CreateTable(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring TableName(const wchar_t* szwTable, bool bTemporary) override;
    std::wstring DropTableIfExists(const wchar_t* szwTable, bool bTemporary) override;

    /// A column type that the dialect lacks raises ZQSTD 1187.
    std::wstring TranslateName(const std::wstring& wstrName, uint32_t nKind) override;

    std::wstring GetFunctionName(int32_t nFunction) override;

protected:
    TranslatingLiterals(const BackendModule& backend, ZQSTD::ZQBaseQI& owner, const Vocabulary& vocabulary)
        : BackendLiterals(backend, owner), m_vocabulary(vocabulary) {}

    /// The statement that does away with a table, whose name comes quoted.
    virtual std::wstring DropStatement(const std::wstring& table) const = 0;

private:
    std::wstring DateDiffOpening(TimeUnit unit) const override;
    std::wstring Quote(std::wstring_view name) const;
    std::wstring TranslatePath(const std::wstring& path);
    std::wstring TranslateType(const std::wstring& wstrName) const;

    Vocabulary m_vocabulary;
};

}  // namespace ZQDB

#pragma once

#include "server/db/value.h"

namespace ZQDBPST {
class DbSqlPst;
}

namespace ZQDB {

enum Dialect : int32_t {
    DialectSqlServer = 1,
    DialectMySql = 2,
    DialectSqlite = 3,  ///< Has no backend.
    DialectPostgres = 4,
};

/// What DbLiterals::TranslateName is given.
enum NameKind : uint32_t {
    NamePath = 0,         ///< Identifiers joined by dots; the last but one names a table.
    NameIdentifier = 1,   ///< One identifier.
    NameType = 2,         ///< A T-SQL column type, perhaps with "(length)" or "(MAX)".
    NameTypeVariant = 3,  ///< The same, where a dialect has a second form of its wide text types.
    NameAlias = 4,        ///< As NameIdentifier.
};

enum SqlFunction : int32_t {
    FunctionUtcNow = 0,
    FunctionLength = 1,
    FunctionIfNull = 2,
    FunctionChecksum = 3,
    FunctionHashJoin = 4,
    FunctionMergeJoin = 5,
    FunctionDateDiff = 6,  ///< SQL Server only.
};

/// Writes pieces of SQL in a backend's dialect.
class DbLiterals : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbLiterals";

    /// Seconds since 1970, UTC. -1 gives NULL, the one NULL that a bare number can say, so this call cannot write
    /// 1969-12-31 23:59:59 (a parameter of type dbvtDateTime can). A moment outside the years 0001 to 9999 gives NULL
    /// too.
    virtual std::wstring TimeLiteral(int64_t tTime) = 0;

    virtual std::wstring StringLiteral(const std::wstring& wstrValue, bool bUnicode) = 0;

    /// A null pointer gives NULL.
    virtual std::wstring StringLiteral(const wchar_t* szwValue, bool bUnicode) = 0;

    virtual std::wstring IntLiteral(int32_t nValue) = 0;
    virtual std::wstring Int64Literal(int64_t llValue) = 0;

    /// No bytes give NULL.
    virtual std::wstring BinaryLiteral(const void* pData, size_t nSize) = 0;

    virtual std::wstring BoolLiteral(bool bValue) = 0;

    /// The start of such a statement, up to the list of columns.
    virtual std::wstring CreateTable(const wchar_t* szwTable, bool bTemporary) = 0;
    virtual std::wstring CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) = 0;

    virtual std::wstring TableName(const wchar_t* szwTable, bool bTemporary) = 0;
    virtual std::wstring DropTableIfExists(const wchar_t* szwTable, bool bTemporary) = 0;

    /// A Dialect.
    virtual int32_t GetDbType() = 0;

    virtual ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> GetSqlPst() = 0;

    /// `nKind` is a NameKind; any other raises ZQSTD 1193.
    virtual std::wstring TranslateName(const std::wstring& wstrName, uint32_t nKind) = 0;

    /// `nFunction` is a SqlFunction.
    virtual std::wstring GetFunctionName(int32_t nFunction) = 0;

    /// `nSize` is the length or precision, where the type takes one.
    virtual std::wstring Cast(const std::wstring& wstrInitialExpression, dbvalue_type_t type, int32_t nSize) = 0;
};

/// Adds expressions for the time between two date-time expressions.
class DbLiterals2 : public DbLiterals {
public:
    static constexpr const char* kTypeName = "ZQDB::DbLiterals2";

    virtual std::wstring DateDiffSec(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) = 0;
    virtual std::wstring DateDiffMin(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) = 0;
    virtual std::wstring DateDiffHour(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) = 0;
    virtual std::wstring DateDiffDay(const std::wstring& wstrStartTime, const std::wstring& wstrEndTime) = 0;
};

}  // namespace ZQDB

/*
 * Builds the fragments of T-SQL text that the rest of the layer joins into statements. A table
 * name passes first through Prefixed, which adds the "#" of a temporary table, and then through
 * the bracketing helpers; inside OBJECT_ID the bracketed name is wrapped in single quotes as well.
 * The other methods turn kinds, types and units into T-SQL words and reject a kind, function or
 * type they do not know. Init loads the join setting, so it has to run before GetFunctionName for
 * the server flag to count.
 */
#include "server/db/ado/literals.h"

#include "server/db/ado/module.h"
#include "server/db/backend/quoting.h"
#include "server/srvinst/server_flags.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"

namespace ZQDBADO {
namespace {

/// The table's name, with "#" when it is temporary.
std::wstring Prefixed(const wchar_t* szwTable, bool bTemporary) {
    // The call to front below needs at least one character.
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwTable), szwTable);
    const std::wstring name = szwTable;
    // A temporary "t" becomes "#t", while "#t" stays as it is, so a caller may pass either form.
    return bTemporary && name.front() != L'#' ? L"#" + name : name;
}

/// A name bracketed part by part, a part that comes bracketed as it is; "#" stays inside the brackets.
std::wstring QuoteParts(const std::wstring& name) {
    std::vector<std::wstring> parts;
    ZQSTD::SplitString(name, L".", parts);
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::wstring& part = parts[i];
        // The length test comes first because front and back need a non-empty part. Brackets at
        // both ends are not enough: QuoteName must also leave the part unchanged for it to count
        // as bracketed.
        const bool bracketed = part.size() >= 2 && part.front() == L'[' && part.back() == L']' &&
                               ZQDB::QuoteName(part, L'[', L']') == part;
        // An empty part adds nothing but its dot, so db, an empty part and t give [db]..[t].
        out += (i == 0 ? L"" : L".") + (part.empty() || bracketed ? part : ZQDB::Enclose(part, L'[', L']'));
    }
    return out;
}

std::wstring QuoteTable(const std::wstring& name) {
    return QuoteParts(name);
}

// Expects a name that already went through Prefixed. Temporary tables live in tempdb, and
// OBJECT_ID would otherwise look in the current database: "#t" gives 'tempdb..[#t]'.
std::wstring ObjectIdLiteral(const std::wstring& name, bool bTemporary) {
    return ZQDB::Enclose((bTemporary ? L"tempdb.." : L"") + QuoteTable(name), L'\'', L'\'');
}

// Takes the whole text as one identifier; unlike QuoteParts it does not split at dots.
std::wstring Bracket(const std::wstring& name) {
    return ZQDB::QuoteName(name, L'[', L']');
}

}  // namespace

DbLiteralsImpl::DbLiteralsImpl(ZQSTD::ZQBaseQI& owner) : BackendLiterals(g_backend, owner) {}

void DbLiteralsImpl::Init() {
    m_bUseHashJoin = ZQSRV::LoadServerFlag(L"ZQSRV_ADO_JOIN_OPT", 1) != 0;
}

std::wstring DbLiteralsImpl::CreateTable(const wchar_t* szwTable, bool bTemporary) {
    return L"CREATE TABLE " + QuoteTable(Prefixed(szwTable, bTemporary)) + L" ";
}

std::wstring DbLiteralsImpl::CreateTableIfNotExists(const wchar_t* szwTable, bool bTemporary) {
    // Prefixed once, so that the test and the CREATE name the same table: a temporary "t" gives IF
    // OBJECT_ID('tempdb..[#t]') IS NULL CREATE TABLE [#t].
    const std::wstring name = Prefixed(szwTable, bTemporary);
    return L"IF OBJECT_ID(" + ObjectIdLiteral(name, bTemporary) + L") IS NULL CREATE TABLE " + QuoteTable(name) + L" ";
}

std::wstring DbLiteralsImpl::TableName(const wchar_t* szwTable, bool bTemporary) {
    return QuoteTable(Prefixed(szwTable, bTemporary));
}

std::wstring DbLiteralsImpl::DropTableIfExists(const wchar_t* szwTable, bool bTemporary) {
    const std::wstring name = Prefixed(szwTable, bTemporary);
    return L"IF OBJECT_ID(" + ObjectIdLiteral(name, bTemporary) + L") IS NOT NULL DROP TABLE " + QuoteTable(name) +
           L" ";
}

std::wstring DbLiteralsImpl::TranslateName(const std::wstring& wstrName, uint32_t nKind) {
    switch (nKind) {
    case 0: {
        // Empty parts are dropped.
        std::vector<std::wstring> parts;
        ZQSTD::SplitString(wstrName, L".", parts);
        std::wstring out;
        for (const std::wstring& part : parts) {
            if (!part.empty())
                out += (out.empty() ? L"" : L".") + QuoteParts(part);
        }
        return out;
    }
    case 1:
        return L"[dbo]." + Bracket(wstrName);
    case 2:
        return wstrName;
    // Character columns of a temporary table would otherwise take the collation of tempdb, and
    // comparing them with the database's own columns could fail with a collation conflict.
    // NVARCHAR(20) gets the clause, INT does not.
    case 3:
        return wstrName.find(L"CHAR") != std::wstring::npos || wstrName.find(L"char") != std::wstring::npos
                   ? wstrName + L" COLLATE database_default"
                   : wstrName;
    case 4:
        return Bracket(wstrName);
    default:
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    }
}

std::wstring DbLiteralsImpl::GetFunctionName(int32_t nFunction) {
    static constexpr const wchar_t* kFunctions[] = {L"GETUTCDATE", L"LEN", L"ISNULL", L"CHECKSUM"};
    // The bound repeats the length of the table above, and the numbers from 4 on are taken by the
    // cases below.
    if (nFunction >= 0 && nFunction < 4)
        return kFunctions[nFunction];
    // The join names depend on the server flag: when it is off, both 4 and 5 give a plain JOIN and
    // leave the choice of join to the server.
    if (nFunction == 4)
        return m_bUseHashJoin ? L"HASH JOIN" : L"JOIN";
    if (nFunction == 5)
        return m_bUseHashJoin ? L"MERGE JOIN" : L"JOIN";
    if (nFunction == 6)
        return L"DATEDIFF";
    ZQSTD_THROW(ZQSTD::ErrNotPermitted);
}

std::wstring DbLiteralsImpl::Cast(const std::wstring& wstrInitialExpression, ZQDB::dbvalue_type_t type, int32_t nSize) {
    ZQSTD_CHECK(!wstrInitialExpression.empty(), wstrInitialExpression);
    const wchar_t* name = nullptr;
    switch (type) {
    case ZQDB::dbvtInt8:
    case ZQDB::dbvtInt16:
    case ZQDB::dbvtInt32:
        // INT serves the small integers too, since T-SQL's TINYINT holds 0 to 255 and has no room
        // for a negative value.
        name = L"INT";
        break;
    case ZQDB::dbvtInt64:
        name = L"BIGINT";
        break;
    case ZQDB::dbvtSingle:
    case ZQDB::dbvtDouble:
        // A double needs FLOAT's 53 bits; REAL would lose digits.
        name = L"FLOAT";
        break;
    case ZQDB::dbvtBool:
        name = L"BIT";
        break;
    case ZQDB::dbvtDateTime:
        name = L"DATETIME";
        break;
    case ZQDB::dbvtChar:
        name = L"CHAR";
        break;
    case ZQDB::dbvtVarChar:
        name = L"VARCHAR";
        break;
    case ZQDB::dbvtNChar:
        name = L"NCHAR";
        break;
    case ZQDB::dbvtNVarChar:
        name = L"NVARCHAR";
        break;
    case ZQDB::dbvtBinary:
        name = L"BINARY";
        break;
    case ZQDB::dbvtVarBinary:
        name = L"VARBINARY";
        break;
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "type");
    }
    std::wstring typeText = name;
    // Relies on the enum placing the character and binary types from dbvtChar on, after the types
    // that take no length. NVARCHAR with size 40 gives NVARCHAR(40); with size 0 the length is
    // left out and the server applies its default.
    if (type >= ZQDB::dbvtChar && nSize != 0)
        typeText += L"(" + std::to_wstring(static_cast<uint32_t>(nSize)) + L")";
    return L"CAST(" + wstrInitialExpression + L" AS " + typeText + L")";
}

// Style 120 reads yyyy-mm-dd hh:mi:ss whatever the language or date format of the session. The
// argument must already carry its quotes.
std::wstring DbLiteralsImpl::TimeConstant(const std::wstring& quoted) const {
    return L"CONVERT(DATETIME, " + quoted + L", 120)";
}

std::wstring DbLiteralsImpl::QuoteText(std::wstring_view text, bool bUnicode) const {
    // Without the N prefix the server reads the literal in the code page of the database and loses
    // characters outside it.
    return (bUnicode ? L"N" : L"") + ZQDB::Enclose(text, L'\'', L'\'');
}

std::wstring DbLiteralsImpl::DateDiffOpening(ZQDB::TimeUnit unit) const {
    static constexpr const wchar_t* kUnits[] = {L"second", L"minute", L"hour", L"day"};
    // The unit is the index into the table, so the enum must keep this order from 0. The caller
    // adds both dates and the closing parenthesis.
    return L"DATEDIFF(" + std::wstring(kUnits[static_cast<int>(unit)]) + L", ";
}

}  // namespace ZQDBADO

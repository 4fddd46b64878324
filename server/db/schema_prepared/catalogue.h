#pragma once

#include <string>
#include <vector>

#include "server/db/schema_prepared/statements.h"
#include "server/db/schema_prepared/tables.h"
#include "server/db/sql_pst.h"

namespace ZQDBPST {

/// `name` between two `quote` characters. The catalogue's own names hold no quote character.
std::wstring QuotedName(std::wstring_view name, wchar_t quote);

/// Each name of a list such as "a, b" quoted, joined by ", ".
std::wstring QuotedNames(std::wstring_view names, wchar_t quote);

/// A dialect's texts of the Plain statements.
struct PlainTexts {
    const wchar_t* canRemoveGroup;
    const wchar_t* fillProductNames;
    const wchar_t* countPackageLocked;
    const wchar_t* addHostToRemove;
    const wchar_t* acquireToRecalc;
    const wchar_t* updateLastUpdate;
    const wchar_t* cleanupMoveRules;
    const wchar_t* allGroups;
};

/// The text that `texts` give the Plain statement `id`. Raises ZQSTD 1188 for any other statement.
std::wstring PlainTextOf(const PlainTexts& texts, StatementId id);

/// How one dialect writes the statements. Asked only for a statement that the server connection has not prepared.
class Dialect {
public:
    /// One statement of a text; `creates` tells a creation from a clean.
    struct Step {
        std::wstring text;
        bool creates;
    };

    /// The text of `statement`: its kind's steps for its tables, or the dialect's own text of a Plain statement.
    std::wstring Text(const Statement& statement) const;

protected:
    ~Dialect() = default;

    /// The step that empties or removes a working table.
    virtual std::wstring Clean(std::wstring_view table) const = 0;
    /// The step that creates a working table, with its indexes.
    virtual std::wstring Create(const layout::Table& table) const = 0;
    /// The whole text of these steps in their order.
    virtual std::wstring Join(const std::vector<Step>& steps) const = 0;
    /// The text of a Plain statement.
    virtual std::wstring PlainText(StatementId id) const = 0;
};

/// What every catalogue does alike: counts and queries go to its owner, and each operation runs its statement on the
/// caller's connection. Without a dialect every operation raises ZQSTD 1194 and touches nothing.
class Catalogue : public DbSqlPst {
public:
    /// `sourceFile` is the name that the lock assertion reports.
    Catalogue(ZQSTD::ZQBaseQI& owner, const Dialect* dialect, const char* sourceFile)
        : m_owner(owner), m_dialect(dialect), m_sourceFile(sourceFile) {}
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    int32_t AddRef() override { return m_owner.AddRef(); }
    int32_t Release() override { return m_owner.Release(); }
    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return m_owner.QueryInterface(szTypeName, ppObject);
    }

#define ZQDBPST_STATEMENT(name, ...)                               \
    void name(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon) override { \
        RunLocked(pCon, StatementId::name);                        \
    }
#define ZQDBPST_SPECIAL(name, result, parameters) result name parameters override;
#include "server/db/sql_pst_statements.h"
#undef ZQDBPST_STATEMENT
#undef ZQDBPST_SPECIAL

    /// The text that a first run of `id` prepares.
    std::wstring Text(StatementId id) const;

protected:
    ~Catalogue() override = default;

private:
    /// The frame of an operation that needs the caller's lock and has no parameters.
    void RunLocked(ZQDB::DbConnection* pCon, StatementId id) const;

    /// Raises ZQSTD 1194 without a dialect, and ZQSTD 1187 for a null connection.
    void CheckCall(ZQDB::DbConnection* pCon) const;
    void AssertLocked(ZQDB::DbConnection& connection, int line) const;

    /// The connection's statement of that name, prepared with these parameters when it has none.
    ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> Prepare(ZQDB::DbConnection& connection, StatementId id,
                                                  std::span<const ZQDB::prepstmt_parinfo_t> parameters = {}) const;

    ZQSTD::ZQBaseQI& m_owner;
    const Dialect* m_dialect;
    const char* m_sourceFile;
};

}  // namespace ZQDBPST

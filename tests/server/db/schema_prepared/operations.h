/*
 * Drives a whole catalogue through the statement list header, whose macros are defined here so
 * that each entry expands to one call. A running slot number ties each call to its name in
 * Statements(), and overloads of Special supply arguments by the signature of the operation.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/db/schema_prepared/statements.h"
#include "server/db/sql_pst.h"

namespace ZQDB::catalogue_test {

/// Calls every operation of a catalogue once on one connection, in slot order, with the arguments that the special
/// ones take. A failure names the operation it came from.
class EveryOperation {
public:
    using ConnectionPtr = ZQSTD::CAutoPtr<DbConnection>;
    using RecordsetPtr = ZQSTD::CAutoPtr<DbRecordset>;
    using DbSqlPst = ZQDBPST::DbSqlPst;

    // Only references are kept, so the catalogue and the connection must outlive this object.
    EveryOperation(DbSqlPst& pst, const ConnectionPtr& connection) : m_pst(pst), m_connection(connection) {}

    void Run() {
        int slot = ZQDBPST::kFirstSlot;
        const auto call = [&](auto&& operation) {
            // Slots start at kFirstSlot but the list is indexed from 0, so slot 3 reads entry 0.
            SCOPED_TRACE(ZQDBPST::Statements()[slot - ZQDBPST::kFirstSlot].name);
            operation();
            ++slot;
        };
#define ZQDBPST_STATEMENT(name, ...) call([&] { m_pst.name(m_connection); });
#define ZQDBPST_SPECIAL(name, ...) call([&] { Special(&DbSqlPst::name); });
#include "server/db/sql_pst_statements.h"
#undef ZQDBPST_STATEMENT
#undef ZQDBPST_SPECIAL
        // 530 operations starting at slot 3 leave the counter at 3 + 530 = 533.
        EXPECT_EQ(slot, 533);
    }

private:
    void Special(RecordsetPtr (DbSqlPst::*operation)(ConnectionPtr, int32_t)) {
        // A recordset is expected even when no row matches the id 7.
        EXPECT_TRUE((m_pst.*operation)(m_connection, 7));
    }
    void Special(RecordsetPtr (DbSqlPst::*operation)(ConnectionPtr)) {
        EXPECT_TRUE((m_pst.*operation)(m_connection));
    }
    void Special(void (DbSqlPst::*operation)(ConnectionPtr)) {
        (m_pst.*operation)(m_connection);
    }
    void Special(void (DbSqlPst::*operation)(ConnectionPtr, const std::wstring&)) {
        (m_pst.*operation)(m_connection, L"host");
    }
    void Special(void (DbSqlPst::*operation)(ConnectionPtr, ZQSTD::precise_time_t, int64_t)) {
        (m_pst.*operation)(m_connection, {1'700'000'000}, 1);
    }

    DbSqlPst& m_pst;
    const ConnectionPtr& m_connection;
};

}  // namespace ZQDB::catalogue_test

/*
 * Runs the script's batches in order over one connection, with `data` carrying the result
 * numbering and any open output stream from batch to batch. A failure leaves the loop by exception
 * and is held until the connection is torn down.
 */
#include "apps/dbexec/process.h"

#include "apps/dbexec/connection.h"
#include "apps/dbexec/result_files.h"
#include "apps/dbexec/script.h"
#include "common/utility_log.h"
#include "server/dbutils/db_install.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"

namespace DBEXEC2 {
namespace {

using ZQUT::LogMessage;

void RunCommand(ZQDB::DbConnection* connection, const std::wstring& batch) {
    LogMessage(L"Executing command...");
    connection->ExecuteCommand(batch);
    LogMessage(L"OK\n");
}

void RunQuery(ZQDB::DbConnection* connection, const std::wstring& batch, ConnData& data) {
    LogMessage(L"Executing query...");
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> results = connection->ExecuteQuery(batch);
    LogMessage(L"OK\n");
    LogMessage(L"Saving results...\n");
    // The counter in `data` carries on across batches: if the first batch writes r.xml and
    // r-1.xml, the next one starts at r-2.xml.
    WriteQuery(data, connection, std::move(results));
    LogMessage(L"... saving results\n");
}

void RunScript(ZQDB::DbConnection* connection, ConnData& data) {
    // Kept in a local for the whole loop, as each `batch` is a view that owns no text.
    const std::string script = ReadScript(data.m_wstrInputFile);
    LogMessage(L"Executing batches...\n");
    for (const std::string_view batch : SplitBatches(script)) {
        if (data.m_wstrOutputFile.empty())
            RunCommand(connection, ZQSTD::Utf8ToWide(batch));
        else
            RunQuery(connection, ZQSTD::Utf8ToWide(batch), data);
    }
    // Reached only when every batch succeeded; a failed close throws before the transaction check.
    FinishResults(data);
    // On SQL Server and MySQL a transaction may span batches; one that the script leaves open is refused here, before
    // the disconnect would roll it back unseen.
    connection->RefuseOpenTransaction();
    LogMessage(L"... executing batches OK\n");
}

}  // namespace

void Process(ConnData& data) {
    ZQERR::ErrorPtr error;
    try {
        InitConnection(data);
        RunScript(ZQDBINST_GetConnection(), data);
    } catch (...) {
        // Held rather than rethrown here, so that the teardown below runs on success and failure
        // alike.
        error = ZQERR_TRACE_CAUGHT(kModule);
    }
    ZQDBINST_Destroy();
    ZQERR::RethrowError(error);
}

}  // namespace DBEXEC2

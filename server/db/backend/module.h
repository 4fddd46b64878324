#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string>

#include "std/base/module.h"
#include "std/err/catch.h"
#include "std/time/scope_timer.h"

/// The body of a backend's `catch (...)`: traces the error at the backend's levels and throws it on.
#define ZQDB_TRACE_AND_RETHROW(backend) (backend).TraceAndRethrow(ZQERR_CAUGHT(), ZQERR_SITE((backend).name))

/// Traces the caught error at a list of levels such as {5, 3} and hands it back.
#define ZQDB_TRACE_CAUGHT(backend, ...) (backend).Trace(ZQERR_CAUGHT(), ZQERR_SITE((backend).name), __VA_ARGS__)

namespace ZQDB {

/// Tells the shared classes which backend they serve. Each backend has one, as a constinit global. The shared code
/// appears in traces under the backend's namespace.
struct BackendModule {
    /// The trace module, which is also the backend's namespace.
    const wchar_t* name;

    /// The interface that the backend's values answer, and no others.
    const char* valueTypeName;

    /// A failed operation is traced at each of these; at the last only when neither a deadlock nor a lost connection
    /// explains it.
    std::array<int, 3> errorLevels = {5, 3, 3};

    /// Traced at level 1, with the session id, before the error that failed a deep check of a connection.
    const wchar_t* deadConnectionText =
        L"spid=%d, Connection is dead. Below is error msg got when try to check connection:";

    /// Traced at level 1, with the function's name and the raw text, after a cell failed to load.
    const wchar_t* cellTraceText = L"%hs: pValue='%hs'\n";

    /// The name under which an error while tracing a statement's parameters is traced.
    const char* statementTracerName = "ZQDB::DbPrepStatementTracer::TraceParameters";

    /// Whether a transaction that a text begins may stay open for the texts after it, as SQL Server and MySQL scripts
    /// let theirs span batches. Where it may not, a text that leaves one open fails at once.
    bool transactionsSpanTexts = true;

    /// The variables of the backend's client library that would choose an address, a port, a protocol version or a
    /// configuration file over the connection data. Variables that only shape the session stay the caller's choice.
    std::span<const char* const> clientLibraryVariables = {};

    /// Connections, recordsets and statements, which the backend's last Deinit waits for.
    ZQSTD::ModuleCounter objects = {};

    std::atomic<int32_t> recordsets = 0;

    /// Removes clientLibraryVariables from the environment of the process, so that the connection data alone decide
    /// which server a connect reaches and how. REQUIRES: no other thread reads the environment meanwhile. The tool
    /// calls it for every backend first thing (ZQDB::PrepareEnvironment), before any thread starts; the backend's
    /// init calls it again, before its client library reads them (libraries such as the MariaDB one read some at
    /// their own init), which then removes nothing.
    void ForgetClientLibraryVariables() const;

    /// `member` in the backend's namespace.
    std::string Qualify(const char* member) const;

    /// For the macros above.
    ZQERR::ErrorPtr Trace(ZQERR::ErrorPtr error, ZQERR::CatchSite site, std::initializer_list<int> levels) const;
    [[noreturn]] void TraceAndRethrow(ZQERR::ErrorPtr error, const ZQERR::CatchSite& site) const;

    /// Passes "Database error occured: " and the error to the global reporter, unless the process is shutting down.
    void ReportDbError(ZQERR::Error* error, int severity) const;

    /// Runs `action` under a scope timer, whose last line names the error that ended it.
    template <class Action>
    auto RunTimed(const wchar_t* timerName, Action action) const {
        ZQDBG::CDbgTimeMeasurer3 timer(name, timerName, 4);
        try {
            return action();
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
            timer.Stop(error);
            ZQERR::Throw(error);
        }
    }
};

}  // namespace ZQDB

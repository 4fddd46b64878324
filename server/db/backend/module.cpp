/*
 * Gives the code shared by the backends its error handling: tracing, rethrowing and reporting
 * under the name of the backend served. A caught error goes through Trace, which renames the
 * function before logging, and TraceAndRethrow then throws it on. ReportDbError is a separate path
 * to the global reporter.
 */
#include "server/db/backend/module.h"

#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/reporter.h"

namespace ZQDB {

void BackendModule::ForgetClientLibraryVariables() const {
    for (const char* variable : clientLibraryVariables)
        platform::RemoveEnvironmentVariable(variable);
}

std::string BackendModule::Qualify(const char* member) const {
    return ZQSTD::WideToUtf8(name) + "::" + member;
}

ZQERR::ErrorPtr BackendModule::Trace(ZQERR::ErrorPtr error, ZQERR::CatchSite site,
                                     std::initializer_list<int> levels) const {
    constexpr std::string_view kShared = "ZQDB::";
    const std::string own = Qualify("");
    std::string function = site.function;
    // Stepping over the inserted name keeps the search from matching inside it, which could
    // otherwise repeat without end.
    for (size_t at = 0; (at = function.find(kShared, at)) != std::string::npos; at += own.size())
        function.replace(at, kShared.size(), own);
    // The pointer is good only while the local string lives, so the trace must happen before this
    // method returns.
    site.function = function.c_str();
    return ZQERR::TraceError(std::move(error), site, levels);
}

void BackendModule::TraceAndRethrow(ZQERR::ErrorPtr error, const ZQERR::CatchSite& site) const {
    // Trace receives a copy of the pointer, because the error is still needed for the test and the
    // throw below.
    Trace(error, site, {errorLevels[0], errorLevels[1]});
    if (error->GetId() != ERR_CONFLICT_VICTIM && error->GetId() != ERR_CONNECTION_BROKEN)
        Trace(error, site, {errorLevels[2]});
    ZQERR::Throw(std::move(error));
}

void BackendModule::ReportDbError(ZQERR::Error* error, int severity) const {
    if (ZQSTD_GetShutdownFlag())
        return;
    const std::wstring text = L"Database error occured: " + ZQSTD::FormatErrorForReport(error);
    ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, name, error->GetFileName(), error->GetLine(), severity);
}

}  // namespace ZQDB

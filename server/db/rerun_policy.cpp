/*
 * Run hands each failure of an attempt to PauseOrThrow, whose plain return means try again and
 * whose exception ends the loop. Only conflicts and server memory shortage outside a transaction
 * qualify, and only while the inner connection says that a rerun is safe. Each pause is kept in a
 * history that is reported only when the reruns run out.
 */
#include "server/db/rerun_policy.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/process.h"
#include "server/db/module.h"
#include "std/base/ids.h"
#include "std/base/shutdown.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/reporter.h"

namespace ZQDB {
namespace {

constexpr int32_t kMaxReruns = 5;
constexpr int32_t kMinPauseMs = 100;
constexpr int32_t kMaxPauseMs = 2'000;

constinit std::atomic<uint32_t> g_lastRunId{0};

bool MaySucceedLater(ZQERR::Error* error) {
    return ZQERR::IsError(error, kModule, ERR_CONFLICT_VICTIM) || ZQERR::IsError(error, kModule, ERR_SERVER_NO_MEMORY);
}

// Writes day-month-year without padding: 1500 gives 1-1-1970 0:0:1.500UTC. Rounding down to the
// day keeps the time of day non-negative before 1970 too.
std::wstring FormatUtc(int64_t unixMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> moment{milliseconds(unixMs)};
    const sys_days midnight = floor<days>(moment);
    const year_month_day date(midnight);
    const hh_mm_ss<milliseconds> time(moment - midnight);
    return ZQSTD::Format(L"%u-%u-%d %d:%d:%d.%dUTC", static_cast<unsigned>(date.day()),
                         static_cast<unsigned>(date.month()), static_cast<int>(date.year()), time.hours().count(),
                         time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

void ReportCorruption(ZQERR::Error* error) {
    ZQSTD::ReportSite{kModule, __FILE__, __LINE__}.Report(L"Database seems to be corrupt -- restarting.\n" +
                                                          ZQSTD::FormatErrorForReport(error));
    SetDatabaseFailed();
}

}  // namespace

// Inside a transaction there are no reruns, since repeating one statement would not bring back
// earlier ones that a rollback undid. The run number is then 0; otherwise it comes from the shared
// counter, which starts at 1. m_outsideTransaction must stay declared before the members computed
// from it.
RerunPolicy::RerunPolicy(DbConnection& connection, DbInnerConnection& inner)
    : m_inner(inner),
      m_outsideTransaction(connection.GetTransCount() == 0),
      m_remaining(m_outsideTransaction ? kMaxReruns : 0),
      m_runId(m_outsideTransaction ? ++g_lastRunId : 0) {}

void RerunPolicy::PauseOrThrow(const ZQERR::ErrorPtr& error) {
    if (ZQERR::IsError(error, kModule, ERR_DB_CORRUPT))
        ReportCorruption(error);
    if (!m_outsideTransaction || !MaySucceedLater(error) || !m_inner.IsRerunSafe())
        ZQERR::Throw(error);

    ZQSTD_TRACE(1, kModule, L"A database conflict occured -- trying more !!!\n\n");
    // Five reruns make six attempts: the first five failures store 4, 3, 2, 1 and 0, and the sixth
    // finds 0 and gives up.
    if (m_remaining == 0)
        GiveUp(error);
    m_history.push_back({error, platform::UnixMilliseconds(), --m_remaining});
    // The random length keeps two sessions that collided from retrying in step.
    ZQSTD_Sleep(ZQSTD_RandomInRange(kMinPauseMs, kMaxPauseMs));
}

void RerunPolicy::GiveUp(const ZQERR::ErrorPtr& error) const {
    for (const Failure& failure : m_history) {
        const std::wstring text =
            L"DEADLOCK. " + FormatUtc(failure.unixMs) + L"  Rerunning " + Describe(failure.error, failure.remaining);
        ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, ZQSTD::SeverityWarning);
    }
    ZQSTD_TRACE(1, kModule, L"\n\nDatabase TRANSACTION RERUN FAILURE occured !!!\n\n");
    ZQSTD::ReportSite{kModule, __FILE__, __LINE__}.Report(L"Failed to rerun " + Describe(error, m_remaining));

    // A lost conflict reaches the caller as a different error with the old message; a memory
    // shortage is passed on unchanged.
    if (error->GetId() == ERR_CONFLICT_VICTIM)
        ZQERR_THROW(kModule, ERR_CONFLICT_RECOVERY_FAILED, error->GetMsg());
    ZQERR::Throw(error);
}

std::wstring RerunPolicy::Describe(ZQERR::Error* error, int32_t remaining) const {
    const wchar_t* cause =
        error->GetId() == ERR_SERVER_NO_MEMORY ? L"memory allocation failure" : L"a database conflict";
    return ZQSTD::Format(L"transaction %u on thread 0x%x due to %ls. Count = %d. %ls", m_runId, platform::ThreadId(),
                         cause, remaining, ZQSTD::FormatErrorForReport(error));
}

}  // namespace ZQDB

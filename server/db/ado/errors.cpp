#include "server/db/ado/errors.h"

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "server/db/ado/module.h"
#include "server/db/backend.h"
#include "server/srvinst/server_flags.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/reporter.h"
#include "std/time/scope_timer.h"

namespace ZQDBADO {
namespace {

using platform::ado::ComError;
using platform::ado::ErrorRecord;

constexpr uint32_t kEFail = 0x80004005;
constexpr uint32_t kAccessViolationHr = 0x80040E14;
constexpr int32_t kNoPermission = 916;
constexpr int32_t kLoginFailed = 18456;
// A database refused at login: SQL Server's own number, and the one of servers that name it as missing.
constexpr int32_t kLoginDatabaseRefused[] = {4060, 911};
constexpr const wchar_t* ZQDBADO_DbCorrupt = L"ZQDBADO_DbCorrupt";

constexpr int32_t kCorruptionCodes[] = {602,  605,  624,  625,  644,  813,  823,  824,  926,  1203, 2501, 2511,
                                        2535, 5242, 8630, 8646, 8906, 8908, 8925, 8947, 8952, 8956, 8958, 8976};
constexpr int32_t kQueryPlanCodes[] = {8601, 8620, 8623, 8624, 8640, 8644, 8680};

template <class List>
bool Contains(const List& list, int32_t value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

/// The records of a failure as they travel with it; the connection, when given, says whether it still answers.
class ConvertorBase : public Convertor {
public:
    explicit ConvertorBase(const ComError& error) : m_error(error) {}
    std::wstring ErrorMessage() override {
        const uint32_t hr = m_error.Error();
        if (hr >= 0x80040200 && hr <= 0x8004FFFF)
            return ZQSTD::Format(L"IDispatch error #%d", static_cast<int32_t>(hr - 0x80040200));
        return ZQSTD::Format(L"Unknown error 0x%0lX", hr);
    }
    std::wstring Source() override { return m_error.Source(); }
    std::wstring Description() override { return m_error.Description(); }
    std::wstring GUID() override { return m_error.InterfaceId(); }
    uint32_t Error() override { return m_error.Error(); }

protected:
    const ComError& m_error;
};

class ConvertorErr : public ConvertorBase {
public:
    ConvertorErr(const ComError& error, const std::vector<ErrorRecord>& records)
        : ConvertorBase(error), m_records(records) {
        for (uint32_t i = 0; i < m_records.size(); ++i) {
            const ErrorRecord& record = m_records[i];
            ZQSTD_TRACE(4, kModule,
                        L"IErrorRecords: nErrIdx=%u, lErrorCode=0x%X, iid=%ls, SQLState=%ls, NativeError=%d", i,
                        record.number, error.InterfaceId(), record.sqlState, record.nativeError);
        }
    }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_records.size()); }
    std::wstring GetSQLState(uint32_t i) override { return m_records.at(i).sqlState; }
    std::wstring GetDescription(uint32_t i) override { return m_records.at(i).description; }
    int32_t GetNativeError(uint32_t i) override { return m_records.at(i).nativeError; }
    uint32_t GetNumber(uint32_t i) override { return m_records.at(i).number; }
    bool IsConnectionAlive() override { return true; }

private:
    std::vector<ErrorRecord> m_records;
};

class ConvertorConn final : public ConvertorErr {
public:
    ConvertorConn(const ComError& error, platform::ado::Connection& connection)
        : ConvertorErr(error, connection.Errors().empty() ? error.Records() : connection.Errors()),
          m_connection(connection) {}
    bool IsConnectionAlive() override {
        try {
            m_connection.ExecuteOwn(L"SELECT 0");
            return true;
        } catch (const ComError& probe) {
            ZQSTD_TRACE(2, kModule, L"DB connection is considered to be broken ('%ls')\n", probe.Description());
            return false;
        }
    }

private:
    platform::ado::Connection& m_connection;
};

/// A missing permission, a refused login, or a database that the login cannot open.
bool IsRefusal(int32_t native, const std::wstring& guid) {
    if (native == kNoPermission || native == kLoginFailed)
        return true;
    return guid == platform::ado::kIdDbInitialize && Contains(kLoginDatabaseRefused, native);
}

/// Flags the database as corrupt for the factory's repair. A failure here must not hide the server's error.
void FlagCorruption() {
    try {
        ZQSRV::SaveServerFlag(ZQDBADO_DbCorrupt, 1);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule, {3, 1});
    }
}

/// What the messages of one failure say, its warnings left out.
struct Failure {
    std::wstring message;
    std::wstring source;
    std::wstring description;  ///< The failure's own, followed by "{SQLSTATE} text;" of each record it lacks.
    std::wstring guid;
    uint32_t hr = 0;
    int32_t native = 0;   ///< The first native number of a record.
    int32_t refusal = 0;  ///< The first native number that refuses the login, the database or a permission.
    bool cantConnect = false;
};

constexpr const char* kConvertName = "ZQDBADO::ConvertSqlServerError";

/// Takes in record `i` of the failure, tracing it; a warning is passed over.
void TakeRecord(Convertor& convertor, uint32_t i, Failure& failure) {
    const std::wstring sqlState = convertor.GetSQLState(i);
    const std::wstring recDescription = NormalizeText(convertor.GetDescription(i));
    const int32_t recNative = convertor.GetNativeError(i);
    const uint32_t recNumber = convertor.GetNumber(i);
    if (sqlState.size() >= 2 && sqlState.starts_with(L"01")) {
        ZQSTD_TRACE(4, kModule,
                    L"Ignoring warning nErrIdx=%u, GetNumber=%u, GetNativeError=%u, GetSQLState:'%ls', "
                    L"GetDescription:'%ls'\n",
                    i, recNumber, recNative, sqlState, recDescription);
        return;
    }
    ZQSTD_TRACE(4, kModule,
                L"Real error nErrIdx=%u, GetNumber=%u, GetNativeError=%u, GetSQLState:'%ls', GetDescription:'%ls'\n", i,
                recNumber, recNative, sqlState, recDescription);
    if (sqlState == L"08001" || sqlState == L"08S01" || recNative == 233 || recNative == 17)
        failure.cantConnect = true;
    if (recNative != 0 && failure.native == 0)
        failure.native = recNative;
    // A refusal may follow another message, as a login failure follows the database that could not be opened.
    if (failure.refusal == 0 && IsRefusal(recNative, failure.guid))
        failure.refusal = recNative;
    std::wstring& description = failure.description;
    if (!sqlState.empty() && description.find(sqlState) == std::wstring::npos) {
        description += L"{" + sqlState + L"}";
        if (!recDescription.empty() && description.find(recDescription) == std::wstring::npos)
            description += L" " + recDescription;
        description += L";";
    }
}

/// Reads the failure and each of its records, tracing them.
Failure GatherMessages(Convertor& convertor) {
    Failure failure;
    failure.message = NormalizeText(convertor.ErrorMessage());
    failure.source = NormalizeText(convertor.Source());
    failure.description = NormalizeText(convertor.Description());
    failure.guid = convertor.GUID();
    failure.hr = convertor.Error();
    ZQSTD_TRACE(4, kModule, L"%hs: Error=0x%X, ErrorMessage='%ls', wstrSource='%ls', wstrDescription='%ls'",
                kConvertName, failure.hr, failure.message, failure.source, failure.description);
    const uint32_t count = convertor.GetCount();
    ZQSTD_TRACE(4, kModule, L"nErrCount=%u", count);
    for (uint32_t i = 0; i < count; ++i)
        TakeRecord(convertor, i, failure);
    return failure;
}

/// "number 'description' LastStatement='context'": the native number, else a result code other than E_FAIL.
std::wstring FinalText(const Failure& failure, const std::wstring& context) {
    std::wstring text;
    if (failure.native != 0)
        text = std::to_wstring(failure.native);
    else if (failure.hr != kEFail)
        text = L"0x" + LongToWString(failure.hr, true);
    text += L" '" + (failure.description.empty() ? failure.message : failure.description) + L"'";
    if (!context.empty())
        text += L" LastStatement='" + context + L"'";
    return text;
}

/// The ZQDB code of the failure: a refusal is never tried again; otherwise the first rule that fits decides, and a
/// dead connection outranks whatever the server said.
int Classify(const Failure& failure, bool broken) {
    const int32_t native = failure.native;
    if (failure.refusal != 0)
        return ZQDB::ERR_NO_ACCESS;
    if (broken)
        return ZQDB::ERR_CONNECTION_BROKEN;
    // A connection string that the layer refused before any connect: no attempt could ever succeed.
    if (failure.hr == platform::ado::kInvalidArgument && failure.guid == platform::ado::kIdDbInitialize)
        return ZQDB::ERR_UNSUPPORTED_CONFIGURATION;
    if (native == 1205 || native == 3960)
        return ZQDB::ERR_CONFLICT_VICTIM;
    if (native == 3271)
        return ZQDB::ERR_IO;
    if (native == 8645)
        return ZQDB::ERR_SERVER_NO_MEMORY;
    if (failure.hr == kEFail && failure.guid == platform::ado::kIdDbInitialize &&
        ((failure.source == L"Microsoft OLE DB Provider for SQL Server" &&
          failure.description.starts_with(L"[DBNETLIB]")) ||
         failure.cantConnect))
        return ZQDB::ERR_CANNOT_CONNECT;
    if (native == 11 || native == 10054 || failure.cantConnect)
        return ZQDB::ERR_CONNECTION_BROKEN;
    return ZQDB::ERR_GENERIC;
}

/// Deadlocks and a server out of memory are neither localised nor reported: the caller deals with them.
bool IsLeftToTheCaller(int code) {
    return code == ZQDB::ERR_CONFLICT_VICTIM || code == ZQDB::ERR_SERVER_NO_MEMORY;
}

/// The error of the failure with `code`, or of a corrupt database, which outranks every code that the caller does
/// not deal with itself; the localisation that explains it, and the database flagged for repair when it is corrupt.
ZQERR::ErrorPtr MakeError(const Failure& failure, int code, const std::wstring& text, const char* file, int line) {
    const int32_t native = failure.native;
    ZQERR::ErrorPtr error;
    if (code == ZQDB::ERR_NO_ACCESS) {
        ZQERR_CreateError(error.Out(), ZQDB::kModule, code, file, line, L"%ls", text);
        if (failure.refusal != kNoPermission)
            error->SetSubcode(failure.refusal);
        ZQERR::TraceCaughtError(3, error, kModule, file, line, kConvertName);
    } else {
        ZQERR_CreateError(error.Out(), ZQDB::kModule, code, file, line, nullptr, text);
        error->SetSubcode(native != 0 ? native : static_cast<int32_t>(failure.hr));
    }
    if (IsLeftToTheCaller(code))
        return error;
    const std::wstring nativeText = std::to_wstring(native);
    if (Contains(kCorruptionCodes, native)) {
        ZQERR::ErrorPtr corrupt;
        ZQERR_CreateError(corrupt.Out(), ZQDB::kModule, ZQDB::ERR_DB_CORRUPT, file, line, nullptr, text);
        corrupt->SetSubcode(native);
        ZQERR_SetErrorLocalization(corrupt, 2, ZQDB::kModule, nativeText.c_str(), failure.description.c_str());
        FlagCorruption();
        return corrupt;
    }
    if (native == 3271) {
        ZQERR_SetErrorLocalization(error, 4, ZQDB::kModule, L"3271", failure.description.c_str());
    } else if (Contains(kQueryPlanCodes, native)) {
        ZQERR_SetErrorLocalization(error, 1, ZQDB::kModule, nativeText.c_str(), failure.description.c_str());
    } else if (failure.hr == kAccessViolationHr &&
               failure.description.find(L"EXCEPTION_ACCESS_VIOLATION") != std::wstring::npos) {
        ZQERR_SetErrorLocalization(error, 1, ZQDB::kModule, L"80040e14", failure.description.c_str());
    }
    return error;
}

/// Traces the error at `traceLevel` and reports it, unless the caller deals with it or `quiet` asks for silence.
void Report(const ZQERR::ErrorPtr& error, int32_t native, int traceLevel, bool quiet, const char* file, int line) {
    if (IsLeftToTheCaller(error->GetId()))
        return;
    if (traceLevel > 0)
        ZQERR::TraceCaughtError(traceLevel, error, kModule, file, line, kConvertName);
    if (quiet || native == 904)
        return;
    const int severity =
        native == 10936 || error->GetId() == ZQDB::ERR_DB_CORRUPT ? ZQSTD::SeverityCritical : ZQSTD::SeverityError;
    const std::wstring report = L"Database error occurred: " + ZQSTD::FormatErrorForReport(error);
    ZQSTD_Report(report.c_str(), ZQSTD::kNoEventId, kModule, file, line, severity);
}

}  // namespace

std::wstring LongToWString(int64_t nValue, bool bHex) {
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    if (bHex)
        stream << std::hex << static_cast<uint32_t>(nValue);
    else
        stream << nValue;
    return stream.str();
}

std::wstring NormalizeText(const std::wstring& text) {
    std::wstring out;
    bool blank = false;
    for (const wchar_t c : text) {
        if (std::iswspace(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += L' ';
        blank = false;
        out += c;
    }
    return out;
}

std::wstring Truncate(const std::wstring& text, size_t max) {
    if (text.size() <= max)
        return text;
    return max < 4 ? text.substr(0, max) : text.substr(0, max - 3) + L"...";
}

ZQERR::ErrorPtr ConvertComError(const ComError& e, platform::ado::Connection* pConnection, const char* szFile,
                                int nLine, const wchar_t* szwLastStatement, bool* pbBroken) {
    if (pConnection) {
        ConvertorConn convertor(e, *pConnection);
        return ConvertSqlServerError(convertor, 5, szFile, nLine, szwLastStatement, pbBroken, false);
    }
    ConvertorErr convertor(e, e.Records());
    return ConvertSqlServerError(convertor, 5, szFile, nLine, szwLastStatement, pbBroken, false);
}

ZQERR::ErrorPtr ConvertSqlServerError(Convertor& convertor, int nTraceLevel, const char* szFile, int nLine,
                                      const wchar_t* szwLastStatement, bool* pbBroken, bool bNoReport) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBADO::MakeDbError", 4);
    const std::wstring context = ZQSTD::OrEmpty(szwLastStatement);
    ZQSTD_TRACE(4, kModule, L"%hs: szwLastStatement='%ls'\n", kConvertName, context);
    const Failure failure = GatherMessages(convertor);
    bool broken = !convertor.IsConnectionAlive();
    const std::wstring text = FinalText(failure, context);
    ZQSTD_TRACE(3, kModule, L"%hs: bBroken=%u, bCantConnect=%u, wstrFinalErrorText: %ls", kConvertName, broken,
                failure.cantConnect, text);

    const int code = Classify(failure, broken);
    broken = broken || code == ZQDB::ERR_CANNOT_CONNECT || code == ZQDB::ERR_CONNECTION_BROKEN;
    ZQERR::ErrorPtr error = MakeError(failure, code, text, szFile, nLine);
    Report(error, failure.native, nTraceLevel, broken && ZQSTD_GetShutdownFlag() ? true : bNoReport, szFile, nLine);
    if (pbBroken)
        *pbBroken = broken;
    return error;
}

bool IsFinalLoginFailure(const ComError& error) {
    ConvertorErr convertor(error, error.Records());
    return ZQDB::IsFinalConnectError(ConvertSqlServerError(convertor, 0, __FILE__, __LINE__, L"", nullptr, true));
}

ZQERR::ErrorPtr CaughtError(const std::wstring& context, platform::ado::Connection* pConnection, bool* pbBroken,
                            const char* file, int line) {
    try {
        throw;
    } catch (const ComError& error) {
        return ConvertComError(error, pConnection, file, line, Truncate(context).c_str(), pbBroken);
    } catch (...) {
        return ZQERR::TakeCaughtError(file, line);
    }
}

void TraceAndRethrow(ZQERR::ErrorPtr error, const ZQERR::CatchSite& site) {
    ZQERR::TraceError(error, site, {3, 3});
    if (error->GetId() != ZQDB::ERR_CONFLICT_VICTIM && error->GetId() != ZQDB::ERR_CONNECTION_BROKEN)
        ZQERR::TraceError(error, site, {1});
    ZQERR::Throw(std::move(error));
}

}  // namespace ZQDBADO

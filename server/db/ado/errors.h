#pragma once

#include "platform/ado/connection.h"
#include "std/err/catch.h"

namespace ZQDBADO {

/// What the conversion reads of one failure.
class Convertor {
public:
    virtual ~Convertor() = default;
    virtual std::wstring ErrorMessage() = 0;
    virtual std::wstring Source() = 0;
    virtual std::wstring Description() = 0;
    virtual std::wstring GUID() = 0;
    virtual uint32_t Error() = 0;
    virtual uint32_t GetCount() = 0;
    virtual std::wstring GetSQLState(uint32_t i) = 0;
    virtual std::wstring GetDescription(uint32_t i) = 0;
    virtual int32_t GetNativeError(uint32_t i) = 0;
    virtual uint32_t GetNumber(uint32_t i) = 0;
    virtual bool IsConnectionAlive() = 0;
};

/// Turns a failure of the client layer into a ZQDB error, marks the connection broken when the server is gone,
/// flags a corrupt database and reports the failure. `pConnection` may be null; then the records travel with the
/// error. `pbBroken` may be null.
ZQERR::ErrorPtr ConvertComError(const platform::ado::ComError& e, platform::ado::Connection* pConnection,
                                const char* szFile, int nLine, const wchar_t* szwLastStatement, bool* pbBroken);

/// The conversion proper.
ZQERR::ErrorPtr ConvertSqlServerError(Convertor& convertor, int nTraceLevel, const char* szFile, int nLine,
                                      const wchar_t* szwLastStatement, bool* pbBroken, bool bNoReport);

/// Whether a failed login settles the matter by the rule of every backend (ZQDB::IsFinalConnectError): a refused
/// login, or settings that name no usable server. The layer then tries no other address and no failover partner, and
/// the connect is not tried again. Reports nothing.
bool IsFinalLoginFailure(const platform::ado::ComError& error);

/// The caught exception as an error: layer errors converted with `context` (cut to 256 characters), the rest as the
/// framework takes them. Only inside a catch block.
ZQERR::ErrorPtr CaughtError(const std::wstring& context, platform::ado::Connection* pConnection, bool* pbBroken,
                            const char* file = __builtin_FILE(), int line = __builtin_LINE());

/// Traces at level 3 twice, at level 1 unless the code is 1957 or 1963, and throws the error on.
[[noreturn]] void TraceAndRethrow(ZQERR::ErrorPtr error, const ZQERR::CatchSite& site);

/// "80040e14": lower-case hexadecimal, or decimal.
std::wstring LongToWString(int64_t nValue, bool bHex);

/// Runs of white space become one blank, with none at the ends.
std::wstring NormalizeText(const std::wstring& text);

/// The first `max` characters, or the first max - 3 and "...".
std::wstring Truncate(const std::wstring& text, size_t max = 256);

}  // namespace ZQDBADO

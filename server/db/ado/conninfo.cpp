/*
 * Produces the text with which the server opens its SQL Server connection, either taken as stored
 * in the settings or assembled from host, database, login and flags. GenerateConnectionString
 * drives the work: it asks GetDbConnectionStringI for a candidate and, when the newer provider is
 * switched on, probes it with TryToCreateAdoConnection before settling. Text that may hold a
 * password stays in the Secret string type while it is built, and DescribeConnectionString cuts
 * such text down to a part that can be shown. Switches come from server flags and environment
 * variables, read afresh on each call, whereas the program name is worked out once and then shared
 * between threads.
 */
#include "server/db/ado/conninfo.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "platform/ado/connection.h"
#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/connection_data.h"
#include "server/db/host_text.h"
#include "server/srvinst/server_flags.h"
#include "server/srvinst/srv_password.h"
#include "std/base/scope_exit.h"
#include "std/err/catch.h"
#include "std/io/path.h"
#include "std/par/access.h"
#include "std/startup/command_line.h"
#include "std/startup/program_path.h"
#include "std/startup/suffix.h"
#include "std/thr/impersonation_keeper.h"
#include "std/thr/named_locks.h"
#include "std/time/scope_timer.h"
#include "std/zqvtpwd/zqvtpwd_password.h"

namespace ZQDBADO {
namespace {

using Secret = ZQVTPWD::pswd_basic_string<wchar_t>;

constexpr const wchar_t* ZQSRV_CONNECTION_STRING = L"ZQSRV_CONNECTION_STRING";
constexpr const wchar_t* ZQDBADO_UseMSOLEDBSQL = L"ZQDBADO_UseMSOLEDBSQL";
constexpr const wchar_t* ZQDBADO_ProviderName = L"ZQDBADO_ProviderName";
constexpr const wchar_t* ZQDBADO_UseEncryption = L"ZQDBADO_UseEncryption";
constexpr const wchar_t* kDefaultProvider = L"MSOLEDBSQL";
constexpr int32_t kTestConnectTimeout = 30;
constexpr const wchar_t* kExeNameLock = L"ZQDBADO/GetShortExeName";
constexpr uint32_t kEFail = 0x80004005;

// Either source can switch the option on, and neither can veto the other: a flag of 0 still yields
// true when the variable is "1". The variable must be exactly "1"; "true" or "01" count as off.
bool FlagOrEnvironment(const wchar_t* name) {
    if (ZQSRV::LoadServerFlag(name, 0) != 0)
        return true;
    const wchar_t* env = ZQSTD_GetEnv(name);
    return env && std::wstring_view(env) == L"1";
}

bool UseEncryption() {
    const bool use = FlagOrEnvironment(ZQDBADO_UseEncryption);
    ZQSTD_TRACE(4, kModule, L"%hs: ZQDBADO_UseEncryption = %ls", "UseEncryption", use ? L"True" : L"False");
    return use;
}

// Precedence is the reverse of FlagOrEnvironment: the environment wins, then the server flag, then
// the default. A variable that is set but empty counts as unset.
std::wstring ProviderName() {
    const wchar_t* env = ZQSTD_GetEnv(ZQDBADO_ProviderName);
    if (env && *env)
        return env;
    const std::wstring flag = ZQSRV::LoadServerFlag<std::wstring>(ZQDBADO_ProviderName);
    return flag.empty() ? kDefaultProvider : flag;
}

std::wstring ShortExeName() {
    static std::atomic<bool> ready = false;
    static std::wstring name;
    // Double-checked initialisation: the acquire load pairs with the release exchange below, so a
    // thread that sees true also sees the finished name and can read it without the lock.
    if (!ready.load(std::memory_order_acquire)) {
        const ZQSTD::CAutoPtr<ZQSTD::CriticalSection> lock = ZQSTD::GetNamedCriticalSection(kExeNameLock);
        const ZQSTD::AutoCriticalSection guard(lock);
        // Another thread may have filled the name while this one waited for the lock. Relaxed
        // order is enough here because the lock already orders the two threads.
        if (!ready.load(std::memory_order_relaxed)) {
            std::wstring folder, extension;
            ZQSTD_SplitPath(ZQSTD::Win32_GetModuleFileName(), folder, name, extension);
            ready.exchange(true, std::memory_order_release);
        }
    }
    return name;
}

/// A failure of the test connection, a layer error as a COM error. Only inside a catch block.
ZQERR::ErrorPtr CaughtTestError() {
    try {
        throw;
    } catch (const platform::ado::ComError& error) {
        return ZQERR::ErrorFromComError(error.Error(), error.Description(), __FILE__, __LINE__);
    } catch (...) {
        return ZQERR_CAUGHT();
    }
}

// The key must exist, since the value is used without a null check; GetDbConnectionStringI tests
// for it first. A text value is taken as it is, a binary one goes through the password reader, and
// a value of another type raises a bad parameter error.
Secret StoredConnectionString(ZQPAR::Params* pSettings) {
    const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(pSettings, ZQSRV_CONNECTION_STRING);
    if (value->GetType() == ZQPAR::Value::STRING_T)
        return ZQVTPWD::TakeSecret(ZQPAR::StringValueOrEmpty(value));
    if (value->GetType() == ZQPAR::Value::BINARY_T)
        return ZQSRV::GetPasswordFromSettings(ZQPAR::ParamsPtr(pSettings), ZQSRV_CONNECTION_STRING);
    ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "c_szwConnStr");
}

/// Appends `value`, quoted where it needs it, to `out`, which for a password is a Secret.
template <class Text>
void AppendConnectionValue(Text& out, std::wstring_view value) {
    // Braces and control characters would end or bend the value as well.
    const bool needsQuotes = value.empty() || value.find_first_of(L" ;'\"={}\t\r\n") != std::wstring_view::npos;
    // An empty value is written as "" so that the key still has an explicit value.
    if (needsQuotes)
        out += L'"';
    // An embedded quote is doubled so that it does not end the value: a"b comes out as "a""b". A
    // quote is itself in the list above, so doubling never happens without the enclosing pair.
    for (const wchar_t c : value) {
        out += c;
        if (c == L'"')
            out += L'"';
    }
    if (needsQuotes)
        out += L'"';
}

}  // namespace

std::wstring QuoteConnectionValue(std::wstring_view value) {
    std::wstring quoted;
    AppendConnectionValue(quoted, value);
    return quoted;
}

Secret GetDbConnectionStringI(bool bUse_MSOLEDBSQL, bool bGetProviderFromFlags, ZQPAR::Params* pSettings) {
    constexpr const char* kName = "GetDbConnectionStringI";
    ZQSTD_CHECK(pSettings, pSettings);
    // A stored string overrides everything else: provider choice, encryption flag and application
    // name are not applied to it, and both bool arguments lose their effect.
    if (pSettings->DoesExist(ZQSRV_CONNECTION_STRING)) {
        Secret stored = StoredConnectionString(pSettings);
        ZQSTD_ASSERT_TEXT(!stored.empty(), "!wstrResult.empty()");
        return stored;
    }
    ZQSTD_TRACE(4, kModule, L"%hs: bUse_MSOLEDBSQL=%u, bGetProviderFromFlags=%u", kName, bUse_MSOLEDBSQL,
                bGetProviderFromFlags);
    const std::wstring host = ZQDB::UsableHost(ZQPAR::GetStringValue(pSettings, ZQDBCON_HOST), ZQDB::kDbTypeSqlServer);
    const std::wstring database = ZQPAR::GetStringValue(pSettings, ZQDBCON_DB);
    std::wstring login;
    if (pSettings->DoesExist(ZQDBCON_LOGIN2))
        login = ZQPAR::GetStringValue(pSettings, ZQDBCON_LOGIN2);
    Secret result;
    if (bUse_MSOLEDBSQL)
        result += L"Provider=" + (bGetProviderFromFlags ? ProviderName() : std::wstring(kDefaultProvider)) +
                  L";Use FMTONLY=true;";
    else
        result += L"Provider=SQLOLEDB.1;";
    result +=
        L"Initial Catalog=" + (database.empty() ? std::wstring(L"master") : QuoteConnectionValue(database)) + L";";
    // Without a login the connection uses Windows authentication, and no password is looked up.
    if (login.empty()) {
        result += L"Integrated Security=SSPI;Persist Security Info=False;";
    } else {
        result += L"Persist Security Info=False;User ID=" + QuoteConnectionValue(login) + L";";
        const Secret password = ZQSRV::GetPasswordFromSettings(ZQPAR::ParamsPtr(pSettings), ZQDBCON_PASSWORD);
        if (!password.empty()) {
            result += L"Password=";
            // Appended straight into the Secret; QuoteConnectionValue would leave a copy of the
            // password in an ordinary std::wstring.
            AppendConnectionValue(result, password);
            result += L";";
        }
    }
    if (UseEncryption())
        result += L"Use Encryption for Data=True;";
    result += L"Data Source=" + QuoteConnectionValue(host) + L";";
    // The partner is optional: a missing, non-text or empty value just leaves the key out, while a
    // non-empty one passes the same host check as the main server.
    const ZQPAR::ValuePtr partner = ZQPAR::GetValueNoThrow(pSettings, ZQDBCON_FAILOVERPARTNER);
    if (partner && partner->GetType() == ZQPAR::Value::STRING_T && !ZQPAR::StringValueOrEmpty(partner).empty())
        result += L"Failover Partner=" +
                  QuoteConnectionValue(ZQDB::UsableHost(ZQPAR::StringValueOrEmpty(partner), ZQDB::kDbTypeSqlServer)) +
                  L";";
    result += L"Application Name=" + QuoteConnectionValue(ShortExeName() + ZQSTD::GetLlSuffixDecorated()) + L";";
    ZQSTD_ASSERT_TEXT(!result.empty(), "!wstrResult.empty()");
    // Only the variant with integrated security is traced, because with a login the text may
    // contain the password.
    if (login.empty())
        ZQSTD_TRACE(4, kModule, L"%hs: wstrResult=\"%ls\"", kName, std::wstring_view(result));
    return result;
}

// The connection is only a probe and is destroyed before the function returns. Exceptions from the
// attempt become a result code, so the caller can compare it with kNoProvider.
uint32_t TryToCreateAdoConnection(std::wstring_view connectionString) {
    constexpr const char* kName = "TryToCreateAdoConnection";
    uint32_t result = 0;
    const ZQWAT::CImpersonationKeeper ownIdentity;
    try {
        platform::ado::Connection connection;
        connection.SetCommandTimeout(0);
        connection.SetConnectionTimeout(kTestConnectTimeout);
        connection.Open(connectionString, IsFinalLoginFailure);
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR::TraceError(CaughtTestError(), ZQERR_SITE(kModule), {5, 1});
        // An error without a subcode is mapped to E_FAIL, since 0 would read as success.
        result = error->GetSubcode() != 0 ? static_cast<uint32_t>(error->GetSubcode()) : kEFail;
    }
    ZQSTD_TRACE(2, kModule, L"%hs return 0x%X", kName, result);
    return result;
}

std::wstring DescribeConnectionString(std::wstring_view connectionString) {
    // The lowered copy contains the password too, hence the Secret type. Lowering works character
    // by character, so positions found in it also fit the original text.
    Secret lower(connectionString);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    size_t cut = lower.find(L"password");
    // A stored string may spell it PWD.
    for (size_t at = lower.find(L"pwd"); at != std::wstring::npos; at = lower.find(L"pwd", at + 1)) {
        // "pwd" counts only as a key, that is when an equals sign follows after optional blanks;
        // inside a server name it is skipped. For "Data Source=a;PWD = x" the cut is at 14,
        // leaving "Data Source=a;". With no match the cut stays npos and substr returns the whole
        // text.
        const size_t equals = lower.find_first_not_of(L" \t", at + 3);
        if (equals != std::wstring::npos && lower[equals] == L'=') {
            cut = std::min(cut, at);
            break;
        }
    }
    return std::wstring(connectionString.substr(0, cut));
}

}  // namespace ZQDBADO

ZQVTPWD::pswd_basic_string<wchar_t> ZQDB::GenerateConnectionString(ZQPAR::Params* pSettings) {
    using namespace ZQDBADO;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::GenerateConnectionString", 4);
    // With the option off the legacy string is returned without a test connection.
    if (!FlagOrEnvironment(ZQDBADO_UseMSOLEDBSQL))
        return GetDbConnectionStringI(false, false, pSettings);
    ZQVTPWD::pswd_basic_string<wchar_t> first = GetDbConnectionStringI(true, true, pSettings);
    // Only a missing provider leads to the next candidate. Other failures, such as a refused login
    // or an unreachable server, keep this string, and the error then surfaces at the real connect.
    if (TryToCreateAdoConnection(std::wstring_view(first)) != platform::ado::kNoProvider)
        return first;
    // Same settings, but with the default provider in place of the configured name, which may be
    // the one that is not installed.
    ZQVTPWD::pswd_basic_string<wchar_t> second = GetDbConnectionStringI(true, false, pSettings);
    if (TryToCreateAdoConnection(std::wstring_view(second)) != platform::ado::kNoProvider)
        return second;
    return GetDbConnectionStringI(false, false, pSettings);
}

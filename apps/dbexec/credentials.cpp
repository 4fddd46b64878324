/*
 * Obtains the password, and for a database login the name too, asking on standard input for what
 * the command line left out. CompleteConnData picks one of two paths. The account path proves the
 * password through PAM and leaves the record without login or password; the database path leaves
 * both in it for InitConnection, where the server judges them.
 */
#include "apps/dbexec/credentials.h"

#include "apps/dbexec/messages.h"
#include "common/get_pswd_from_stdin.h"
#include "platform/account.h"
#include "std/base/localization.h"
#include "std/conv/conv.h"
#include "std/thr/impersonation_keeper.h"
#include "std/trc/tracer.h"

namespace DBEXEC2 {
namespace {

constexpr const char* kPamService = "dbexec2";

Password Ask(const wchar_t* prompt, bool hide) {
    return COMMON::GetFromStdin(ZQSTD::LocalizeString(prompt).c_str(), hide);
}

// "CORP\ann" gives user "ann" and domain "CORP". A name with '@' stays whole with an empty domain,
// and plain "ann" gets the domain ".". The backslash is looked for first, so a '@' after it stays
// in the user.
void SplitAccountName(const std::wstring& account, std::wstring& user, std::wstring& domain) {
    if (const size_t backslash = account.find(L'\\'); backslash != std::wstring::npos) {
        domain = account.substr(0, backslash);
        user = account.substr(backslash + 1);
    } else {
        domain = account.find(L'@') == std::wstring::npos ? L"." : L"";
        user = account;
    }
}

// Returns the name unsplit, as the logon needs it; the parts serve the trace line alone.
std::wstring CurrentAccount() {
    const ZQWAT::CImpersonationKeeper asProcess;
    std::wstring account;
    ZQSTD::GetCurrentUserName(account);
    std::wstring user;
    std::wstring domain;
    SplitAccountName(account, user, domain);
    ZQSTD_TRACE(4, kModule, L"wstrAccount: '%ls', wstrLogin: '%ls', wstrDomain: '%ls'", account, user, domain);
    return account;
}

void CheckAccount(const Password& password) {
    // PAM takes the name whole: the domain, where there is one, is a part of it.
    const platform::Logon logon = platform::LogOn(kPamService, ZQSTD::WideToAnsi(CurrentAccount()),
                                                  ZQVTPWD::TakeSecret(ZQSTD::WideToAnsi(password)).c_str());
    if (logon.error != 0) {
        constexpr const wchar_t* kRefusal = L"Error '%d' - '%ls";
        ZQSTD_TRACE(4, kModule, kRefusal, logon.error, logon.errorText);
        ZQSTD_THROW_TEXT(ZQSTD::ErrAccessDenied, kRefusal, logon.error, logon.errorText);
    }
    ZQSTD_TRACE(4, kModule, L"Logon successfull");
    // A good password is not enough: the user that the logon yields must also be the one this
    // process runs as.
    if (logon.userId != platform::UserId()) {
        ThrowLocalized(
            ZQSTD::ErrAccessDenied,
            L"dbexec2 utility must be run under the account, which credentials were passed to connect to the database");
    }
}

/// An empty password is refused before anyone is asked: the system's logon would take it as any other, and let an
/// account without a password pass.
void RefuseEmpty(const Password& password) {
    if (password.empty())
        ThrowLocalized(ZQSTD::ErrUnspecified, L"Password cannot be empty.");
}

}  // namespace

void UseAccountCredentials(ConnData& data) {
    // Moved out, so that the record holds no password from here on, even if a check below throws.
    Password password = std::exchange(data.m_wstrPassword, {});
    if (password.empty())
        password = Ask(L"Type password of current account: ", true);
    RefuseEmpty(password);
    CheckAccount(password);
    // An empty login is what marks the connection as integrated, and one given with "-u" may still
    // stand here.
    data.m_wstrLogin.clear();
}

void UseDatabaseCredentials(ConnData& data) {
    if (data.m_wstrLogin.empty())
        data.m_wstrLogin = Ask(L"Type database login: ", false);
    // Going on with an empty login would turn this into an integrated one, whose account nobody
    // has checked.
    if (data.m_wstrLogin.empty())
        ThrowLocalized(ZQSTD::ErrUnspecified, L"Login cannot be empty.");
    if (data.m_wstrPassword.empty())
        data.m_wstrPassword = Ask(L"Type database password: ", true);
    RefuseEmpty(data.m_wstrPassword);
}

}  // namespace DBEXEC2

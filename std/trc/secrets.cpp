#include "std/trc/secrets.h"

#include <algorithm>

#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

constexpr std::wstring_view kMask = L"***";

/// A name that holds one of these anywhere, in any case, marks a secret: DBPASSWORD, PASSPHRASE, GITHUB_TOKEN, API_KEY.
constexpr std::wstring_view kSecretParts[] = {L"PASS",    L"PWD", L"SECRET", L"TOKEN", L"CREDENTIAL",
                                              L"PRIVATE", L"KEY", L"AUTH",   L"COOKIE"};

/// Too short to be looked for inside other words, this one marks a secret as a word of its own: DB_PW, PW.
constexpr std::wstring_view kSecretWord = L"PW";

/// The shell's folders, which the part PWD would hide. Exact names: any other spelling is not the shell's.
constexpr std::wstring_view kShellFolders[] = {L"PWD", L"OLDPWD"};

/// Variables that hold a whole command line, and so perhaps a password typed onto it.
constexpr std::wstring_view kCommandLineVariables[] = {L"SUDO_COMMAND", L"SSH_ORIGINAL_COMMAND"};

constexpr std::wstring_view kSchemeEnd = L"://";

/// What ends the user of a URL's user part; a ':' there starts its password.
constexpr std::wstring_view kUserEnds = L":@/?#\t\n\r ";

bool HoldsWord(std::wstring_view name, std::wstring_view word) {
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find(L'_', start), name.size());
        if (EqualsNoCase(name.substr(start, end - start), word))
            return true;
        start = end + 1;
    }
    return false;
}

bool IsAmong(std::span<const std::wstring_view> names, std::wstring_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::wstring MaskUrlPasswords(std::wstring_view value) {
    std::wstring masked;
    size_t copied = 0;
    for (size_t scheme = value.find(kSchemeEnd); scheme != value.npos;) {
        const size_t user = scheme + kSchemeEnd.size();
        const size_t colon = value.find_first_of(kUserEnds, user);
        const size_t nextScheme = value.find(kSchemeEnd, user);
        // A password may hold '@' itself; the host follows the last one before the next URL.
        const size_t at = value.substr(0, nextScheme).rfind(L'@');
        if (colon != value.npos && value[colon] == L':' && at != value.npos && at > colon + 1) {
            masked.append(value.substr(copied, colon + 1 - copied)).append(kMask);
            copied = at;
        }
        scheme = nextScheme;
    }
    return masked.append(value.substr(copied));
}

}  // namespace

std::span<const std::wstring_view> SensitiveNames() {
    static constexpr std::wstring_view kNames[] = {
        L"ACCESS_TOKEN",
        L"ACCESS_TOKEN_TTL",
        L"CMD_ACCESS_TOKEN",
        L"VAD_CERT_PASS",
        L"ZQASGNBUG_MAIL_PWD",
        L"ZQASGNBUG_USER_PASSWORD",
        L"ZQCLOUD_AZURE_CLIENT_SECRET",
        L"ZQCLOUD_AZURESQL_PASSWORD",
        L"ZQCLOUD_GOOGLE_IAM_CLIENT_SECRET",
        L"ZQCLOUD_IAM_CLIENT_SECRET",
        L"ZQCLOUD_RDS_PASSWORD",
        L"ZQDBCON_PASSWORD",
        L"ZQEVP_ND_EMAIL_ESMTP_PASSWORD",
        L"ZQEVP_ND_SMS_EMAIL_ESMTP_PASSWORD",
        L"ZQQRV_B2BC_CERT_PRVPWD_PLAINTEXT",
        L"ZQQRV_PROXYHOST_PASSWORD1",
        L"ZQQRV_PROXYHOST_PASSWORD",
        L"ZQSPL_USER_PWD",
        L"ZQSPL_USER_PWD_ENCRYPTED",
        L"ZQSRV_PROXY_PASSWORD",
        L"ZQTFS_ACCOUNT_PASS",
        L"ZQTST_ENV_SSH_PWD",
        L"ZQTST_SVC_ACCOUNT_PASSWORD",
        L"MYSQL_PASSWORD",
        L"Password",
        L"ProxyPassword",
        L"REFRESH_TOKEN",
        L"REFRESH_TOKEN_TTL",
        L"RIUSERPASSWORD",
        L"SERVICESACCOUNTPWD",
        L"SVC_PASSWORD",
        L"UninstallPwd",
        L"wstrPass",
        L"wstrPassMD5",
        L"wstrPassSHA256",
        L"ZQSRV_UNATT_DBMS_PASSWORD",
        L"VANTPL_API_KEY",
        L"ZQCONN_OAUTH2_CLIENT_SECRET_ID",
    };
    return kNames;
}

bool IsSecretName(std::wstring_view name) {
    if (IsAmong(kShellFolders, name))
        return false;
    const std::wstring upper = UpperCaseCopy(name);
    return std::any_of(std::begin(kSecretParts), std::end(kSecretParts),
                       [&](std::wstring_view part) { return upper.find(part) != upper.npos; }) ||
           HoldsWord(name, kSecretWord) || IsAmong(SensitiveNames(), name);
}

std::wstring MaskedEnvironmentEntry(std::wstring_view entry) {
    const size_t equals = std::min(entry.find(L'='), entry.size());
    const std::wstring_view name = entry.substr(0, equals);
    const bool holdsCommandLine = std::any_of(std::begin(kCommandLineVariables), std::end(kCommandLineVariables),
                                              [&](std::wstring_view variable) { return EqualsNoCase(variable, name); });
    if (IsSecretName(name) || holdsCommandLine)
        return std::wstring(name) + L"=*";
    return std::wstring(name) + MaskUrlPasswords(entry.substr(equals));
}

bool HoldsPasswordAfterOption(std::wstring_view argument) {
    return argument.size() > 2 && (argument[0] == L'-' || argument[0] == L'/') &&
           (argument[1] == L'p' || argument[1] == L'P');
}

std::wstring MaskedArgument(std::wstring_view argument) {
    return HoldsPasswordAfterOption(argument) ? std::wstring(argument.substr(0, 2)).append(kMask)
                                              : std::wstring(argument);
}

}  // namespace ZQSTD

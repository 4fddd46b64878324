/*
 * Hands out a read-only view of one fixed, compile-time table of setting names.
 */
#include "std/trc/sensitive_names.h"

namespace ZQSTD {

// The entries are not in sorted order, for instance MYSQL_PASSWORD comes after the ZQ names, so a
// binary search over them would miss some.
std::span<const std::wstring_view> SensitiveNames() {
    // Static storage keeps the array alive after the return. The span only points at it, and would
    // dangle over a plain local array.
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
    // The span takes its length from the array, so a new name needs no count changed.
    return kNames;
}

}  // namespace ZQSTD

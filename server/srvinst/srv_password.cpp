#include "server/srvinst/srv_password.h"

#include "platform/secret.h"
#include "std/err/error.h"
#include "std/par/access.h"
#include "std/zqvtpwd/zqvtpwd_password.h"

namespace ZQSRV {

ZQVTPWD::pswd_basic_string<wchar_t> GetPasswordFromSettings(const ZQPAR::ParamsPtr& pSettings, const wchar_t* szwName) {
    ZQSTD_CHECK(pSettings, pSettings);
    ZQSTD_CHECK(szwName, szwName);

    platform::HoldSecrets();
    ZQVTPWD::pswd_basic_string<wchar_t> wstrResult;
    const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(pSettings, szwName);
    if (!value)
        return wstrResult;

    if (auto* plain = ZQPAR::ValueAs<ZQPAR::StringValue>(value)) {
        wstrResult = plain->GetValue();
    } else {
        auto* blob = ZQPAR::ValueAs<ZQPAR::BinaryValue>(value);
        ZQSTD_CHECK(blob, szwName);
        ZQVTPWD::UnprotectPassword(blob->GetValue(), blob->GetSize(), wstrResult);
    }
    ZQSTD_ASSERT(!wstrResult.empty());
    return wstrResult;
}

}  // namespace ZQSRV

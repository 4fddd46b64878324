#pragma once

#include "std/err/system_error.h"
#include "std/zqvtpwd/error_trace.h"
#include "std/zqvtpwd/zqvtpwd.h"

// Inside the module a result travels as the subcode of ZQSTD 1181.

#define ZQVTPWD_THROW(result) ::ZQSTD_ThrowErrorCode(nullptr, result, __FILE__, __LINE__, false)

/// Throws `result` unless it is 0.
#define ZQVTPWD_CHECK(result) ::ZQVTPWD::CheckResult(result, __FILE__, __LINE__)

/// Unless `succeeded`, traces OpenSSL's error queue and throws `failure`: a result, or the text for ZQSTD 1196.
#define ZQVTPWD_CHECK_OPENSSL(succeeded, failure) \
    (static_cast<bool>(succeeded) ? void() : ::ZQVTPWD::ThrowOpenSslFailure(failure, __FILE__, __LINE__))

namespace ZQVTPWD {

inline constexpr Result kGeneralFailure = 31;

void CheckResult(Result result, const char* file, int line);

[[noreturn]] void ThrowOpenSslFailure(Result result, const char* file, int line);
[[noreturn]] void ThrowOpenSslFailure(const wchar_t* text, const char* file, int line);

/// The result that `error` carries, else its own code.
Result ResultOf(ZQERR::Error* error);

/// What a reader of stored items answers: the error's subcode, else kGeneralFailure.
Result ReaderResultOf(ZQERR::Error* error);

}  // namespace ZQVTPWD

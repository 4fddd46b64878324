#include "std/zqvtpwd/error_trace.h"

#include <openssl/err.h>

#include "std/conv/conv.h"
#include "std/err/system_error.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace ZQVTPWD {

void TraceOpenSslErrors(const char* file, int line) noexcept {
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        ZQSTD_TRACE(4, kModule, L"OpenSSL error, file:%hs, line:%u; error code: %u, message: %hs", file, line,
                    static_cast<uint32_t>(code), text);
    }
}

void TraceWinApiError(platform::ErrorCode code, const char* file, int line) {
    std::wstring text;
    ZQSTD::GetSystemErrorText(code, text);
    ZQSTD_TRACE(4, kModule, L"WinAPI error, file:%hs, line:%u; error code: %u, message: %hs", file, line, code,
                ZQSTD::WideToAnsi(text));
}

}  // namespace ZQVTPWD

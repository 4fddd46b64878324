#include "std/zqvtpwd/zqvtpwd_password.h"

#include "platform/text.h"
#include "std/err/catch.h"
#include "std/zqvtpwd/plain_buffer.h"
#include "std/zqvtpwd/result.h"

namespace ZQVTPWD {

void UnprotectPassword(const void* data, size_t size, pswd_basic_string<wchar_t>& result) try {
    result.clear();
    if (!data || size == 0)
        return;

    PlainBuffer plain;
    ZQVTPWD_CHECK(ZQVTPWD_UnprotectData(data, size, &plain.data, &plain.size));
    ZQSTD_ASSERT_TEXT(plain.size % sizeof(char16_t) == 0,
                      "nUnprotected == sizeof(typename S::value_type)* (nUnprotected/sizeof(typename S::value_type))");
    result = TakeSecret(platform::DecodeUtf16Le(AsText(plain.Bytes())));
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(L"", {5, 4});
}

}  // namespace ZQVTPWD

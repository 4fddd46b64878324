#include "std/zqvtpwd/result.h"

namespace ZQVTPWD {

void CheckResult(Result result, const char* file, int line) {
    if (result != ZQVTPWD_OK)
        ZQSTD_ThrowErrorCode(nullptr, result, file, line, false);
}

void ThrowOpenSslFailure(Result result, const char* file, int line) {
    TraceOpenSslErrors(file, line);
    ZQSTD_ThrowErrorCode(nullptr, result, file, line, false);
}

void ThrowOpenSslFailure(const wchar_t* text, const char* file, int line) {
    TraceOpenSslErrors(file, line);
    ZQERR_throwError(ZQSTD::kModule, ZQSTD::ErrCriticalFault, file, line, L"%ls", text);
}

Result ResultOf(ZQERR::Error* error) {
    const bool carriesResult = ZQERR::IsError(error, ZQSTD::kModule, ZQSTD::ErrSystem) && error->GetSubcode() != 0;
    return static_cast<Result>(carriesResult ? error->GetSubcode() : error->GetId());
}

Result ReaderResultOf(ZQERR::Error* error) {
    return error->GetSubcode() != 0 ? static_cast<Result>(error->GetSubcode()) : kGeneralFailure;
}

}  // namespace ZQVTPWD

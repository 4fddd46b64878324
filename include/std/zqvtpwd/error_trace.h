#pragma once

#include "platform/system_error.h"

namespace ZQVTPWD {

/// Empties the calling thread's OpenSSL error queue, with one trace line for each entry.
void TraceOpenSslErrors(const char* file, int line) noexcept;

/// Traces a failure of the system's own cryptography.
void TraceWinApiError(platform::ErrorCode code, const char* file, int line);

}  // namespace ZQVTPWD

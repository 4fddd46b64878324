#pragma once

#include "platform/system_error.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"

/// Throw a failed system call: under the ZQSTD code that its number has, or always as 1181.
#define ZQIO_THROW_IF_FAILED(code) ::ZQSTD_IO::ThrowIfFailed(code, __FILE__, __LINE__, true)
#define ZQIO_THROW_UNMAPPED_IF_FAILED(code) ::ZQSTD_IO::ThrowIfFailed(code, __FILE__, __LINE__, false)

/// The catch block of a file operation: traces at level 5, or at 5 and `level`, and throws the error on with a
/// localisation id and one or two paths.
#define ZQIO_RETHROW(...) ::ZQSTD_IO::ThrowFileError(ZQERR_TRACE_CAUGHT(::ZQSTD::kModule, {5}), __VA_ARGS__)
#define ZQIO_RETHROW_AT(level, ...) \
    ::ZQSTD_IO::ThrowFileError(ZQERR_TRACE_CAUGHT(::ZQSTD::kModule, {5, level}), __VA_ARGS__)

namespace ZQSTD_IO {

inline void ThrowIfFailed(platform::ErrorCode code, const char* file, int line, bool bMap) {
    if (code != platform::kSuccess)
        ZQSTD_ThrowErrorCode(nullptr, code, file, line, bMap);
}

[[noreturn]] void ThrowFileError(ZQERR::ErrorPtr error, int locId, const wchar_t* name1,
                                 const wchar_t* name2 = nullptr);

}  // namespace ZQSTD_IO

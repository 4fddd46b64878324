#pragma once

#include <exception>
#include <initializer_list>

#include "std/err/error.h"

// The body of every `catch (...)` that looks at the failure is one of these macros. Each turns whatever was thrown
// into an error and takes over its reference, so use one per catch block and never `throw;` after it.
//
//     void Save() try {
//         ...
//     } catch (...) {
//         ZQERR_TRACE_AND_RETHROW(kModule);
//     }

/// The caught error as an ErrorPtr, not traced.
#define ZQERR_CAUGHT() ::ZQERR::TakeCaughtError(__FILE__, __LINE__)

/// The same, traced under the enclosing function's name at levels 5 and 1, or at a given list such as {5, 4}.
#define ZQERR_TRACE_CAUGHT(module, ...) \
    ::ZQERR::TraceError(ZQERR_CAUGHT(), ZQERR_SITE(module) __VA_OPT__(, ) __VA_ARGS__)

/// Traces like that and throws the error on.
#define ZQERR_TRACE_AND_RETHROW(...) ::ZQERR::Throw(ZQERR_TRACE_CAUGHT(__VA_ARGS__))

#define ZQERR_SITE(module) (::ZQERR::CatchSite{module, __FILE__, __LINE__, __PRETTY_FUNCTION__})

namespace ZQERR {

struct CatchSite {
    const wchar_t* module;
    const char* file;
    int line;
    const char* function;  ///< A name, or a whole signature from which the name is cut.
};

/// Only for use inside a catch block.
ErrorPtr TakeCaughtError(const char* file, int line) noexcept;

/// Traces `error` once for each level and hands it back.
ErrorPtr TraceError(ErrorPtr error, const CatchSite& site, std::initializer_list<int> levels = {5, 1}) noexcept;

/// Throws `error`, which must not be empty.
[[noreturn]] void Throw(ErrorPtr error);

/// One line for each error of the chain. An error that points to a programming fault is always traced at level 1.
void TraceCaughtError(int level, Error* error, const wchar_t* module, const char* file, int line,
                      const char* function) noexcept;

/// The conversions behind TakeCaughtError. A null `caught` becomes ZQSTD 1183, a standard exception 1182 with its
/// text, anything else 1225.
ErrorPtr ErrorFromCaughtError(Error* caught, const char* file, int line) noexcept;
ErrorPtr ErrorFromStdException(const std::exception& exception, const char* file, int line) noexcept;
ErrorPtr ErrorFromUnknownException(const char* file, int line) noexcept;

/// ZQSTD 1181 with the HRESULT as its subcode.
ErrorPtr ErrorFromComError(uint32_t hresult, std::wstring_view description, const char* file, int line) noexcept;

}  // namespace ZQERR

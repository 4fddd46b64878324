#pragma once

#include <string>

#include "std/err/error.h"

namespace ZQERR {

inline constexpr const wchar_t* kModule = L"ZQERR";

/// The registered format of (module, code); empty when there is none.
std::wstring FindDescription(const wchar_t* module, int code);

/// The translated template of (module, id), else `defaultText`.
std::wstring FindLocTemplate(const wchar_t* module, int id, const wchar_t* defaultText);

/// Built ahead of time, for when no other error can be.
Error* OutOfMemoryError();

bool IsProgrammingError(Error* error);

/// For a failure inside the error machinery itself.
[[noreturn]] void StopOnException(const std::exception& exception, const char* file, int line) noexcept;

}  // namespace ZQERR

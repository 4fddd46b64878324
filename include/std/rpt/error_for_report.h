#pragma once

#include <iosfwd>
#include <string>

#include "std/err/error.h"

namespace ZQSTD {

/// "#code (subcode) text" and, unless `bNoInfo`, the report marker and a line with the error's details.
/// Empty for null.
std::wstring FormatErrorForReport(ZQERR::Error* error, bool bNoInfo = false);

/// The same as an operand of a wide stream.
struct ErrorForReport {
    ZQERR::ErrorPtr error;
    bool bNoInfo = false;
};

std::wostream& operator<<(std::wostream& stream, const ErrorForReport& operand);

}  // namespace ZQSTD

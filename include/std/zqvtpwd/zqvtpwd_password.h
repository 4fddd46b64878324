#pragma once

#include <cstddef>

#include "std/zqvtpwd/pswd_string.h"

namespace ZQVTPWD {

/// Opens a protected blob whose plain text is UTF-16LE. No data gives an empty result. A blob that does not open
/// is ZQSTD 1181 with the result of ZQVTPWD_UnprotectData as its subcode.
void UnprotectPassword(const void* data, size_t size, pswd_basic_string<wchar_t>& result);

}  // namespace ZQVTPWD

#pragma once

#include "apps/dbexec/conn_data.h"

namespace DBEXEC2 {

/// Reads the null-terminated arguments, and blanks the password among them once the record holds it. When one is
/// refused or no script is named, it says so, prints the usage text and throws ZQSTD 1199. A log that would land in
/// the script or the result, and a result that cannot be written for a reason known before any batch runs, throw
/// with a line that names them.
ConnData ParseOptions(wchar_t** argv);

/// The "-logfile" name, or null when there is none or when the log would land in the script or the result, which
/// ParseOptions then refuses: so the log never writes into either, and its lines go to the console.
const wchar_t* LogFileToOpen(wchar_t** argv);

/// With "-s" a run needs "-t" and "-d", and without it takes neither. Otherwise this prints the usage text and throws.
void CheckMode(const ConnData& data);

}  // namespace DBEXEC2

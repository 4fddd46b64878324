#pragma once

#include "apps/dbexec/conn_data.h"

namespace DBEXEC2 {

/// Reads the null-terminated arguments, and blanks the password among them once the record holds it. When one is
/// refused or no script is named, it says so, prints the usage text and throws ZQSTD 1199.
ConnData ParseOptions(wchar_t** argv);

/// With "-s" a run needs "-t" and "-d", and without it takes neither. Otherwise this prints the usage text and throws.
void CheckMode(const ConnData& data);

}  // namespace DBEXEC2

#pragma once

#include <string>

namespace ZQSTD {

/// The full path of the program file. A system error when the system cannot tell.
std::wstring Win32_GetModuleFileName();

/// Its folder, ending in '/'.
std::wstring GetModuleDirectory();

/// The same, but "./" when the system cannot tell.
std::wstring GetExeDirectory();

/// Its name without the extension; empty when the system cannot tell.
std::wstring GetExeBaseName();

}  // namespace ZQSTD

/// Makes that folder the current directory. A failure is the fatal stop.
void ZQSTD_SetCurrentDirToExeDir();

#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/system_error.h"

namespace ZQSTD_IO {

using FileCall = std::function<platform::ErrorCode()>;

enum class CallKind { Query, Change, OpenToRead, OpenToWrite };

/// Repeats `call` after growing waits while its file is busy, and returns the last result. A busy file that cannot
/// be opened counts as denied. A real denial is final, and thrown when the diagnosis below explains it.
platform::ErrorCode RetryWin32Call(const FileCall& call, CallKind kind, const std::wstring& wstrName1,
                                   const std::wstring& wstrName2 = {});

/// Throws the system error 5 when the folder's rights, or the file's being read-only, explain a denial.
void Win32_Fix_ERROR_ACCESS_DENIED(const std::wstring& wstrName, bool bReadOnly);

/// Sleeps for a random time that grows with `attempt`, from 50-100 ms to 500-1000 ms.
void WaitBeforeRetry(size_t attempt);

}  // namespace ZQSTD_IO

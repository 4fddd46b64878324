#pragma once

#include <string>

#include "std/io/file_semaphore.h"

namespace ZQPRSS {

using StorageLock = ZQSTD::CAutoPtr<ZQSTD::FileSemaphoreNoReadLock>;

/// The lock that the lock file's path stands for: the file itself or, where the network agent's flags ask for it
/// and the store is not a well-known one, a named semaphore. The flags are read once in a process. A lock file may
/// be taken by every account that may read `wstrStorage`, the storage file, and by no other.
StorageLock CreateStorageLock(const std::wstring& wstrPath, const std::wstring& wstrStorage);

/// True when the two paths stand for one lock, so that entering both would wait for ever.
bool IsSameLock(const std::wstring& first, const std::wstring& second);

}  // namespace ZQPRSS

#pragma once

#include <string>

#include "std/thr/critical_section.h"
#include "std/thr/semaphore.h"

/// Locks of this process that are shared by name. One exists from the first request for its name until its last
/// reference goes. Case matters. The runtime base must be started.
namespace ZQSTD {

CAutoPtr<CriticalSection> GetNamedCriticalSection(const std::wstring& name);

/// It starts with one count.
CAutoPtr<Semaphore> GetNamedSemaphore(const std::wstring& name);

}  // namespace ZQSTD

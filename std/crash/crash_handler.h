#pragma once

#include "platform/crash.h"

// What the hooks do. Everything but the first two functions is safe in a signal handler and stays off the heap,
// which may be the thing that broke.
namespace VEDEZAVE {

/// Finds the dump tool and the dump folder, and switches the handler on; the other switches it off.
void SetupDumpPaths();
void DisableDumps();

/// Writes the dump and the event, and ends the process. It returns after an own code, under a debugger, and at once
/// while it is switched off.
void HandleCrash(const platform::Fault& fault);

[[noreturn]] void FatalTerminate();
[[noreturn]] void BadAllocTerminate();

}  // namespace VEDEZAVE

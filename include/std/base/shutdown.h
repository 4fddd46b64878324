#pragma once

#include <cstdint>

/// Asks the process to shut down: sets the flag and signals the event that cuts the framework's waits short.
/// Running work goes on. Any thread may call it.
void ZQSTD_SetShutdownFlag();

/// Cleared again by the first ZQSTD_Initialize.
bool ZQSTD_GetShutdownFlag();

/// Sleeps. Once shutdown is signalled, no sleep lasts longer than 10 ms.
void ZQSTD_Sleep(uint32_t ms);

/// Throws ZQSTD 1195, the error of a wait that the shutdown cut short.
[[noreturn]] void ZQSTD_ThrowAppPending(const char* file, int line);

/// The way out when the process itself is broken: a breakpoint trap, then exit code 1 without any clean-up.
[[noreturn]] void ZQSTD_FatalStop();

/// Flushes the trace and calls the terminate handler before the fatal stop.
[[noreturn]] void ZQSTD_Terminate();

namespace ZQSTD {

inline constexpr uint32_t kInfiniteSleep = UINT32_MAX;

/// Waits up to `ms` for the shutdown event and tells whether it is signalled. The event is never reset.
bool WaitForShutdown(uint32_t ms);

/// The handler that ZQSTD_Terminate calls; null for none.
using TerminateHandlerFn = void (*)();
void SetTerminateHandler(TerminateHandlerFn handler);
TerminateHandlerFn GetTerminateHandler();

}  // namespace ZQSTD

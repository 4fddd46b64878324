#include "std/crash/hooks.h"

#include <atomic>
#include <exception>
#include <new>
#include <optional>

#include "platform/console_events.h"
#include "platform/system_info.h"
#include "std/base/shutdown.h"
#include "std/crash/crash_handler.h"
#include "std/memory/shared_heap.h"
#include "std/startup/trace_modules.h"
#include "std/trc/trace.h"

namespace VEDEZAVE {
namespace {

// A failed request beyond the first limit, or by a process beyond the second, is not worth waiting for.
constexpr size_t kLargestRequest = 0x7FFDEFFF;
constexpr uint64_t kLargestProcess = 0x60000000;

constexpr int kMaxMemoryWaits = 101;
constexpr uint32_t kMemoryWaitMs = 1000;

struct PreviousHandlers {
    std::terminate_handler terminate;
    std::new_handler allocation;
};

std::optional<PreviousHandlers> g_previous;

/// Counted over all calls: a request that fails although there seems to be room comes back again and again.
std::atomic<int> g_memoryWaits{0};

bool WaitForMemory(size_t size) {
    const std::optional<platform::ProcessMemory> process = platform::GetProcessMemory();
    if (size > kLargestRequest || !process || process->privateBytes > kLargestProcess)
        return false;
    while (++g_memoryWaits <= kMaxMemoryWaits) {
        ZQSTD_Sleep(kMemoryWaitMs);
        const std::optional<platform::SystemMemory> system = platform::GetSystemMemory();
        if (system && system->withSwapAvailable > size)
            return true;
    }
    return false;
}

void NewHandler() {
    if (!WaitForMemory(ZQSTD::GetFailedRequestSize()))
        BadAllocTerminate();
}

void PureCallHook() {
    ZQSTD_TRACE(1, ZQSTD::kHookModule, L"purecall_hook\n\n");
    ZQSTD_Terminate();
}

}  // namespace
}  // namespace VEDEZAVE

void VEDEZAVE_InstallHooks() {
    using namespace VEDEZAVE;
    VEDEZAVE_RemoveHooks();
    SetupDumpPaths();
    SetInteractive(false);
    g_previous = PreviousHandlers{std::set_terminate(FatalTerminate), std::set_new_handler(NewHandler)};
    ZQSTD::SetTerminateHandler(FatalTerminate);
    platform::InstallCrashHandlers({.onFault = HandleCrash, .onTerminate = FatalTerminate, .onPureCall = PureCallHook});
    platform::IgnoreWriteSignals();
}

void VEDEZAVE_RemoveHooks() {
    using namespace VEDEZAVE;
    if (!g_previous)
        return;
    DisableDumps();
    platform::RemoveCrashHandlers();
    ZQSTD::SetTerminateHandler(nullptr);
    std::set_terminate(g_previous->terminate);
    std::set_new_handler(g_previous->allocation);
    g_previous.reset();
}

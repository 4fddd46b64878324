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

/// What the C heap may ask the kernel for beyond a request: it grows by whole areas.
constexpr uint64_t kHeapGrowth = 64ull << 20;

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

/// Whether the process's own limit of address space refused the request, which no wait for the system's memory
/// changes.
bool IsBeyondTheAddressSpaceLimit(size_t size) {
    const std::optional<uint64_t> limit = platform::AddressSpaceLimit();
    const std::optional<platform::ProcessMemory> process = platform::GetProcessMemory();
    return limit && process && process->mapped + size + kHeapGrowth > *limit;
}

void NewHandler() {
    const size_t size = ZQSTD::GetFailedRequestSize();
    // Where the administrator has limited the run's memory, the operation that asked for it fails with its error
    // (ZQSTD 1183), as one whose library cannot allocate does, and the run goes on to end in order.
    if (IsBeyondTheAddressSpaceLimit(size))
        throw std::bad_alloc();
    if (!WaitForMemory(size))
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

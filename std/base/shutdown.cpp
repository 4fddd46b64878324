#include "std/base/shutdown.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "std/base/immortal.h"
#include "std/base/module.h"
#include "std/base/steps.h"
#include "std/err/catch.h"
#include "std/time/clock.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

constexpr uint32_t kUninterruptedSleepMs = 10;
constexpr uint32_t kCounterPollMs = 100;
constexpr int kFatalStopExitCode = 1;
constexpr int kAppPendingSubcode = 1;

struct ShutdownEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

std::atomic<bool> g_shutdownFlag{false};
std::atomic<TerminateHandlerFn> g_terminateHandler{nullptr};

}  // namespace

bool WaitForShutdown(uint32_t ms) {
    ShutdownEvent& event = Immortal<ShutdownEvent>();
    const auto isSignalled = [&] { return event.signalled; };
    std::unique_lock lock(event.mutex);
    if (ms == kInfiniteSleep)
        event.changed.wait(lock, isSignalled);
    else if (ms > 0)
        event.changed.wait_for(lock, std::chrono::milliseconds(ms), isSignalled);
    return event.signalled;
}

void SetTerminateHandler(TerminateHandlerFn handler) {
    g_terminateHandler = handler;
}

TerminateHandlerFn GetTerminateHandler() {
    return g_terminateHandler;
}

void details::ClearShutdownFlag() {
    g_shutdownFlag = false;
}

void ModuleCounter::WaitForZero() const {
    while (m_objects != 0)
        ZQSTD_Sleep(kCounterPollMs);
}

}  // namespace ZQSTD

void ZQSTD_SetShutdownFlag() {
    ZQSTD::g_shutdownFlag = true;
    ZQSTD_TRACE(1, ZQSTD::kModule, L"%hs called! Shutting down!", __func__);
    auto& event = ZQSTD::Immortal<ZQSTD::ShutdownEvent>();
    const std::lock_guard lock(event.mutex);
    event.signalled = true;
    event.changed.notify_all();
}

bool ZQSTD_GetShutdownFlag() {
    return ZQSTD::g_shutdownFlag;
}

void ZQSTD_Sleep(uint32_t ms) {
    using namespace ZQSTD;
    if (GetTickSource().Skip(ms)) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kUninterruptedSleepMs)));
    if (ms > kUninterruptedSleepMs)
        WaitForShutdown(ms == kInfiniteSleep ? ms : ms - kUninterruptedSleepMs);
}

void ZQSTD_ThrowAppPending(const char* file, int line) {
    using namespace ZQSTD;
    const ZQERR::ErrLocParams loc(LocAppPending, kModule);
    ZQERR::ErrorPtr error = ZQERR::BuildError(&loc, kModule, ErrUnavailable, file, line, nullptr, {});
    error->SetSubcode(kAppPendingSubcode);
    ZQERR::Throw(std::move(error));
}

void ZQSTD_FatalStop() {
    platform::TrapAndExit(ZQSTD::kFatalStopExitCode);
}

void ZQSTD_Terminate() {
    ZQSTD_TraceFlush();
    if (const ZQSTD::TerminateHandlerFn handler = ZQSTD::GetTerminateHandler())
        handler();
    ZQSTD_FatalStop();
}

// The one place that fixes the order in which the framework's process-wide objects start and end.

#include "std/base/runtime.h"

#include <atomic>
#include <exception>
#include <span>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/text.h"
#include "std/base/data_root.h"
#include "std/base/ids.h"
#include "std/base/immortal.h"
#include "std/base/localization.h"
#include "std/base/module.h"
#include "std/base/shutdown.h"
#include "std/base/steps.h"
#include "std/err/catch.h"
#include "std/hstd/host_names.h"
#include "std/io/cloud_path.h"
#include "std/io/file_semaphore.h"
#include "std/io/temp_folders.h"
#include "std/memory/shared_heap.h"
#include "std/network/lazy_init.h"
#include "std/par/string_pool.h"
#include "std/thr/object_lock.h"
#include "std/time/clock.h"
#include "std/time/scope_timer.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace ZQSTD {
namespace {

constexpr const wchar_t* kDefaultDataRoot = L"./";

constexpr uint32_t kDataRootRetryMs = 10;

struct DataRoot {
    ObjectLock usage{CommonLock()};
    std::wstring path;

    /// From the first start to the last stop. While it holds, a refused use means that the root is changing.
    std::atomic<bool> started{false};
};

void CloseDataRoot() {
    ObjectLock& usage = Immortal<DataRoot>().usage;
    usage.Disallow();
    usage.Wait();
}

void RemoveDataRoot() {
    Immortal<DataRoot>().started = false;
    CloseDataRoot();
}

void SeedRandomGenerator() {
    const auto seconds = static_cast<uint32_t>(platform::UnixMilliseconds() / 1000);
    ZQSTD_SeedRandom(seconds + platform::ThreadId() * ZQSTD_GetTickCount());
}

std::terminate_handler g_previousTerminateHandler = nullptr;

void InstallTerminateHandler() {
    const TerminateHandlerFn handler = GetTerminateHandler();
    g_previousTerminateHandler = handler ? std::set_terminate(handler) : nullptr;
}

/// The crash hooks may have come or gone meanwhile, and then the handler is theirs to restore.
void RestoreTerminateHandler() {
    if (g_previousTerminateHandler && std::get_terminate() == GetTerminateHandler())
        std::set_terminate(g_previousTerminateHandler);
}

void TraceHostInfo() try {
    std::wstring host, domain;
    bool isWorkgroup = false;
    GetHostDomainInfo(host, &domain, &isWorkgroup);
    ZQSTD_TRACE(1, kModule,
                L"\n\nCurrent host info:\n\tNetBIOS name: '%ls'\n\tDomain name: '%ls'\n\tDomain type: '%ls'\n\n", host,
                domain, isWorkgroup ? L"workgroup" : L"domain");
    ZQSTD_TRACE(1, kModule, L"Default codepage: %hs, Default LCID: %hs, Default LangID: %hs\n",
                platform::CodePageName(), platform::LocaleName(), platform::LocaleName());
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
}

/// Either half may be null.
struct Step {
    void (*start)();
    void (*stop)();
};

/// Started from top to bottom and stopped from bottom to top.
constexpr Step kSteps[] = {
    {ZQSTD_CreateSharedHeap, ZQSTD_ReleaseSharedHeap},
    {ZQPAR_STRPOOL::CreateProcessPool, ZQPAR_STRPOOL::DestroyProcessPool},
    {ZQSTD_IO::Initialize, ZQSTD_IO::Deinitialize},
    {ZQVTPWD_Init, ZQVTPWD_Deinit},
    {InstallTerminateHandler, RestoreTerminateHandler},
    {platform::UseUserLocale, nullptr},
    {details::ClearShutdownFlag, nullptr},
    {nullptr, ClearStrings},
    {details::RegisterErrorTables, details::UnregisterErrorTables},
    {SeedRandomGenerator, nullptr},
    {details::CreateThreadStore, details::ReleaseThreadStore},
    {details::OpenReporterGate, details::CloseReporterGate},
    {TraceHostInfo, nullptr},
    {ZQSTD_SetDefaultDataRoot, RemoveDataRoot},
    {ZQSTD_IO::Init_SetupFileSemMirroringDir, nullptr},
    {ZQSTDTMP::CreateTmpData, ZQSTDTMP::ReleaseTmpData},
    {ZQSTDTMP::ProbeTmpFolder, nullptr},
    {details::CreateNamedLockRegistries, details::ReleaseNamedLockRegistries},
    {details::OpenBusyHandlerGate, details::CloseBusyHandlerGate},
    {ZQFH_LazyInit_ZQSOCK_Init, ZQFH_LazyInit_ZQSOCK_Deinit},
    {ZQFH_LazyInit_DHCP_HLP_Init, ZQFH_LazyInit_DHCP_HLP_Deinit},
    {ZQFH_LazyInit_CURL_Init, ZQFH_LazyInit_CURL_Deinit},
};

void StopSteps(std::span<const Step> steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->stop)
            step->stop();
    }
}

void StartSteps() {
    for (const Step& step : kSteps) {
        try {
            if (step.start)
                step.start();
        } catch (...) {
            StopSteps({kSteps, &step});
            throw;
        }
    }
}

constinit CountedModule g_module;

}  // namespace
}  // namespace ZQSTD

void ZQSTD_Initialize() {
    ZQSTD::g_module.Start(ZQSTD::StartSteps);
}

void ZQSTD_Deinitialize() {
    ZQSTD::g_module.Stop([] { ZQSTD::StopSteps(ZQSTD::kSteps); });
}

void ZQSTD_SetDefaultDataRoot() {
    using namespace ZQSTD;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD_SetDefaultDataRoot", 1);
    ZQSTD_TRACE(1, kModule, L"szwRootDir=%ls\n", kDefaultDataRoot);
    const AutoCriticalSectionRaw lock(GlobalLock());
    DataRoot& root = Immortal<DataRoot>();
    root.started = true;
    CloseDataRoot();
    root.path = kDefaultDataRoot;
    root.usage.Allow();
}

std::wstring ZQSTD_GetDefaultDataRoot() {
    using namespace ZQSTD;
    DataRoot& root = Immortal<DataRoot>();
    for (;;) {
        if (const AutoObjectLock use(root.usage); use)
            return root.path;
        if (!root.started)
            return {};
        ZQSTD_Sleep(kDataRootRetryMs);
    }
}

ZQSTD::ObjectLock& ZQSTD::DataRootUsage() {
    return Immortal<DataRoot>().usage;
}

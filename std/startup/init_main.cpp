/*
 * Brings up and takes down what a process needs around its main work: locale, strings, reporters,
 * busy handler and crash flags. InitMain_Init and InitMain_Deinit form the core; the CInitMainUt
 * pair adds a console handler, and the plug-in object runs the shutdown from its destructor. The
 * command line and the instance suffix must be settled before, as the crash flags and the event
 * source depend on them.
 */
#include "std/startup/init_main.h"

#include "platform/text.h"
#include "std/base/localization.h"
#include "std/base/os_version.h"
#include "std/base/pointer.h"
#include "std/base/runtime.h"
#include "std/base/shutdown.h"
#include "std/conf/product_mode.h"
#include "std/crash/hooks.h"
#include "std/par/params.h"
#include "std/rpt/default_busy_handler.h"
#include "std/rpt/event_log_reporter.h"
#include "std/rpt/socket_reporter.h"
#include "std/startup/command_line.h"
#include "std/startup/suffix.h"
#include "std/startup/trace_modules.h"
#include "std/startup/trace_settings.h"
#include "std/time/scope_timer.h"

namespace ZQINITMAIN {
namespace {

constexpr int kDefaultCrashFlags = 5;
constexpr int kInteractiveCrashFlag = 2;

void LoadCrashFlags(const wchar_t* app, const wchar_t* version) {
    int flags = kDefaultCrashFlags;
    ZQSTD::GetExcptFlags(true, ZQSTD::GetArgv(), app, version, &flags);
    // The default 5 does not contain bit 2, so the process is interactive only when the command
    // line or the registry sets that bit.
    VEDEZAVE::SetInteractive((flags & kInteractiveCrashFlag) != 0);
}

}  // namespace

void InitMain_Init(const wchar_t* app, const wchar_t* version) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQINITMAIN::InitMain_Init", 1);
    platform::UseUserLocale();
    ZQSTD::LoadStrings();
    const std::wstring eventSource = VEDEZAVE::kEventSource + ZQSTD::GetLlSuffixDecorated();
    ZQSTD::SetupGlobalReporter(eventSource.c_str());
    ZQSTD::DefServerBusyHandlerImpl::Register();
    ZQSTD_InitOsVersion();
    LoadCrashFlags(app, version);
    // The socket reporter's flags lie in the store that the mode chooses.
    ZQSTD_LoadGfhMode();
    // Comes after SetupGlobalReporter, since it takes the current global reporter as its next.
    ZQGSR::InstallSocketReporter(eventSource.c_str());
}

void InitMain_Deinit() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQINITMAIN::InitMain_Deinit", 1);
    ZQSTD::ClearStrings();
    ZQSTD::DefServerBusyHandlerImpl::Unregister();
    // Must precede RemoveGlobalReporter, because it makes the reporter behind it global again.
    ZQGSR::RemoveSocketReporter();
    ZQSTD::RemoveGlobalReporter();
}

void CInitMainUt_Init(const wchar_t* app, const wchar_t* version) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQINITMAIN::CInitMainUt_Init", 1);
    InitMain_Init(app, version);
    platform::SetConsoleHandler(MyHandlerRoutine);
}

void CInitMainUt_Deinit() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQINITMAIN::CInitMainUt_Deinit", 1);
    platform::SetConsoleHandler(nullptr);
    InitMain_Deinit();
}

bool MyHandlerRoutine(platform::ConsoleEvent event) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQINITMAIN::MyHandlerRoutine", 1);
    switch (event) {
    case platform::ConsoleEvent::Interrupt:
    case platform::ConsoleEvent::Break:
    case platform::ConsoleEvent::Close:
        // Ends nothing by itself; the running code has to notice the flag.
        ZQSTD_SetShutdownFlag();
        return true;
    }
    return false;
}

CInitMainPluginLib::~CInitMainPluginLib() {
    InitMain_Deinit();
    ZQPAR_Deinitialize();
    ZQSTD_Deinitialize();
    // The hooks go last, so they stay in place during the steps above.
    VEDEZAVE_RemoveHooks();
}

// Takes ownership. A later call destroys the former object, whose destructor then runs the whole
// shutdown.
void SetPluginLib(CInitMainPluginLib* pLib) {
    // Built after everything that its object stops, and so destroyed before it.
    static ZQSTD::CPointer<CInitMainPluginLib> holder;
    holder.reset(pLib);
}

}  // namespace ZQINITMAIN

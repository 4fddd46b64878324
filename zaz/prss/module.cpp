#include "zaz/prss/module.h"

#include "std/base/module.h"
#include "std/base/pointer.h"
#include "std/base/runtime.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/par/params.h"
#include "std/thr/object_lock.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/errors.h"

namespace ZQPRSS {
namespace {

constexpr ZQERR::TableEntry kDescriptions[] = {
    {ErrRead, L"Error reading from the storage \"%ls\"."},
    {ErrWrite, L"Error writing to storage \"%ls\"."},
    {ErrUnexpectedType, L"Value \"%ls\" has unexpected type."},
    {ErrAlreadyExists, L"Parameter with name \"%ls\" already exists."},
    {ErrNotExist, L"Parameter with name \"%ls\" not exist."},
    {ErrCannotOpen, L"Can't open settings storage \"%ls\"."},
    {ErrNoComponentLocation, L"The product was not installed correctly: component storage location is undefined."},
    {ErrProductNotInstalled, L"The product was not installed correctly."},
    {ErrComponentNotRegistered, L"Component \"%ls\" is not registered."},
    {ErrComponentNotInstalled, L"Component \"%ls\" was not installed correctly."},
    {ErrPolicyFormat, L"Policy format violation."},
};

constexpr ZQERR::TableEntry kLocalizations[] = {
    {LocStorageCorrupt, L"Storage file %1 is corrupt"},
    {LocUseSecurityGroup, L"Use a single security group account instead of a large set of user accounts"},
};

class CorruptionCallback : public ZQSTD::ZQBase {
public:
    virtual void OnCorrupt(const std::wstring& fileName) = 0;
};

/// The usage lock admits calls only while there is a callback, and this program installs none.
struct ModuleState {
    ZQSTD::ObjectLock usage{ZQSTD::CommonLock()};
    ZQSTD::CAutoPtr<CorruptionCallback> callback;
};

constinit ZQSTD::CountedModule g_module;
constinit ZQSTD::CPointer<ModuleState> g_state;

void StartModule() {
    ZQSTD_Initialize();
    ZQPAR_Initialize();
    ZQERR_RegisterDescriptions(kModule, kDescriptions);
    ZQERR_RegisterLocalizations(kModule, kLocalizations);
    g_state = std::make_unique<ModuleState>();
}

void StopModule() {
    g_state.reset();
    ZQERR_UnregisterLocalizations(kModule);
    ZQERR_UnregisterDescriptions(kModule);
    ZQPAR_Deinitialize();
    ZQSTD_Deinitialize();
}

void RunOrStopProcess(const char* name, void (*work)()) {
    ZQDBG::CDbgTimeMeasurer3 timer(kModule, name, 1);
    try {
        work();
    } catch (...) {
        timer.Stop(ZQERR_CAUGHT());
        ZQSTD_FatalStop();
    }
}

}  // namespace

void CallSsCorrupt(const wchar_t* fileName) noexcept try {
    if (!g_state)
        return;
    const ZQSTD::AutoObjectLock use(g_state->usage);
    if (use && !ZQSTD::IsEmpty(fileName))
        g_state->callback->OnCorrupt(fileName);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
}

}  // namespace ZQPRSS

void ZQPRSS_Init() {
    ZQPRSS::g_module.Start([] { ZQPRSS::RunOrStopProcess("ZQPRSS_Init", ZQPRSS::StartModule); });
}

void ZQPRSS_Deinit() {
    ZQPRSS::g_module.Stop([] { ZQPRSS::RunOrStopProcess("ZQPRSS_Deinit", ZQPRSS::StopModule); });
}

/*
 * Starts and stops the module and holds the values factory that the process shares. A set factory
 * pointer is the sign that the module is running, and CheckStarted tests just that. Start and Stop
 * run through the counted module object, and Stop undoes the steps of Start in reverse order.
 */
#include "std/par/module.h"

#include "std/base/module.h"
#include "std/base/runtime.h"
#include "std/base/shutdown.h"
#include "std/err/error.h"
#include "std/par/params.h"

namespace ZQPAR {
namespace {

constexpr ZQERR::TableEntry kDescriptions[] = {
    {ErrWrongName, L"Wrong name of parameter \"%ls\""},
    {ErrWrongType, L"Wrong type of parameter \"%ls\" value"},
    {ErrAlreadyExists, L"Parameter with name \"%ls\" already exists"},
    {ErrNotExist, L"Parameter with name \"%ls\" does not exist"},
    {ErrWrongValue, L"Wrong value"},
    {ErrWrongBuffer, L"Wrong buffer for BinaryValue"},
    {ErrWrongDate, L"Wrong date value \"%ls\""},
    {ErrWrongCallback, L"Wrong callback to free buffer"},
    {ErrWrongParams, L"Wrong params value"},
    {ErrWrongArray, L"Wrong array value"},
};

constinit ZQSTD::CountedModule g_module;
// Constant initialization makes this null before any constructor runs, so an early CheckStarted
// throws instead of reading an unset pointer.
constinit ZQSTD::CAutoPtr<ValuesFactory> g_factory;

void Start() {
    ZQSTD_Initialize();
    ZQERR_RegisterDescriptions(kModule, kDescriptions);
    g_factory = NewValuesFactory();
}

void Stop() {
    g_factory.Release();
    ZQERR_UnregisterDescriptions(kModule);
    ZQSTD_Deinitialize();
}

}  // namespace

void CheckStarted() {
    if (!g_factory)
        ZQSTD_THROW(ZQSTD::ErrNotInitialized, kModule);
}

ValuesFactory& ProcessFactory() {
    CheckStarted();
    return *g_factory;
}

}  // namespace ZQPAR

// No exception leaves the start or the stop; a failure in either ends in a fatal stop.
void ZQPAR_Initialize() try { ZQPAR::g_module.Start(ZQPAR::Start); } catch (...) {
    ZQSTD_FatalStop();
}

void ZQPAR_Deinitialize() try { ZQPAR::g_module.Stop(ZQPAR::Stop); } catch (...) {
    ZQSTD_FatalStop();
}

void ZQPAR_GetValuesFactory(ZQPAR::ValuesFactory** ppFact) {
    ZQSTD_CHECK_OUT(ppFact);
    // ProcessFactory adds no reference, so CopyTo gives the caller one of its own.
    ZQSTD::CAutoPtr(&ZQPAR::ProcessFactory()).CopyTo(ppFact);
}

#pragma once

#include "platform/console_events.h"

/// The start-up of a tool, between ZQSTD_Initialize and ZQSTD_Deinitialize. For the main thread only.
namespace ZQINITMAIN {

/// Loads the translations, the crash flags and the product mode, and installs the reporters and the server-busy
/// handler.
void InitMain_Init(const wchar_t* app, const wchar_t* version);
void InitMain_Deinit();

/// The same for a console tool, with MyHandlerRoutine as its console handler.
void CInitMainUt_Init(const wchar_t* app, const wchar_t* version);
void CInitMainUt_Deinit();

/// Turns Ctrl+C and its relatives into the shutdown request. Running work goes on.
bool MyHandlerRoutine(platform::ConsoleEvent event);

/// Takes over the start-up of a library that has no main to undo it: its destruction stops InitMain, the params
/// module and the runtime base, and removes the crash hooks.
class CInitMainPluginLib {
public:
    CInitMainPluginLib() = default;
    CInitMainPluginLib(const CInitMainPluginLib&) = delete;
    CInitMainPluginLib& operator=(const CInitMainPluginLib&) = delete;
    ~CInitMainPluginLib();
};

/// Owns `pLib`, which may be null, until the next call or the exit of the process.
void SetPluginLib(CInitMainPluginLib* pLib);

}  // namespace ZQINITMAIN

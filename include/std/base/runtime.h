#pragma once

#include <string>

/// Counted start and stop of the runtime base. The first start builds the framework's process-wide objects and
/// the last stop takes them down; it may then be started again.
void ZQSTD_Initialize();
void ZQSTD_Deinitialize();

/// Resets the folder against which relative storage paths resolve to "./".
void ZQSTD_SetDefaultDataRoot();

/// That folder; empty while the runtime base is stopped. While the folder changes, it is waited for in steps of
/// 10 ms.
std::wstring ZQSTD_GetDefaultDataRoot();

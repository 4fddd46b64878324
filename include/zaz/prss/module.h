#pragma once

/// Counted start and stop of the settings storage, which also holds the runtime base and the params module.
/// Neither touches a file.
void ZQPRSS_Init();
void ZQPRSS_Deinit();

namespace ZQPRSS {

/// Tells the module's callback, while it has one, of a storage that no copy can restore.
void CallSsCorrupt(const wchar_t* fileName) noexcept;

}  // namespace ZQPRSS

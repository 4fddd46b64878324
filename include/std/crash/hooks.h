#pragma once

#include <cstdint>

/// While the hooks are on, a fault, an abort, SIGTERM, an uncaught exception or a hopeless allocation runs the dump
/// tool that lies beside the program, writes one event to the system log and ends the process with exit code 3.
/// Installing them also makes the process ignore SIGPIPE for good.
///
/// Call them from the main thread, after ZQSTD_InitCommandLine.
void VEDEZAVE_InstallHooks();
void VEDEZAVE_RemoveHooks();

namespace VEDEZAVE {

inline constexpr int kCrashExitCode = 3;

/// The source of crash events, and the stem of the reporters' source.
inline constexpr const wchar_t* kEventSource = L"zerovudev";

/// The two codes that ask for a dump and a warning event, after which the process goes on.
inline constexpr uint32_t kDiagnosticDump = 0x22849FDF;
inline constexpr uint32_t kComponentDump = 0x42849FD0;

/// Hands `code` to the hooks: any but those two is a crash. Does nothing while the hooks are off.
void RaiseException(uint32_t code);

/// An interactive process also announces its end on standard error, and tells the dump tool to speak up.
void SetInteractive(bool interactive);

}  // namespace VEDEZAVE

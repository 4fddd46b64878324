#pragma once

/// The reporter that sends each event as one line of JSON, over a TCP connection of its own, to the collector that
/// the core flags "QVM" name. It then passes the event on, also when there is no collector or no way to it.
namespace ZQGSR {

/// Reads the flags and puts the reporter in front of the current one.
void InstallSocketReporter(const wchar_t* szwEventSource);

/// When it is the current reporter, makes the one behind it current again.
void RemoveSocketReporter();

}  // namespace ZQGSR

/// The module's counted pair, which those two call. It keeps the sockets registered while a reporter exists.
void ZQGSR_Initialize();
void ZQGSR_Deinitialize();

#pragma once

/// Tells the process's handler, if there is one, that work was refused or delayed because of load. `nSeverity` is a
/// ZQSTD::Severity. Any thread may call it; while the runtime base is stopped it is the fatal stop.
void ZQSTD_NotifyServerBusy(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                            const char* szFile, int nLine, int nSeverity);

namespace ZQSTD {

using ServerBusyCallback = void (*)(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                                    const char* szFile, int nLine, int nSeverity);

/// Waits for the running notifications, then replaces the handler; null removes it.
void SetServerBusyCallback(ServerBusyCallback callback);

}  // namespace ZQSTD

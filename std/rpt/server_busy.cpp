/*
 * Passes notifications of a busy server to one callback through a gate. The gate must be open
 * before a callback is set or a notification sent; otherwise ZQSTD_FatalStop is called. With an
 * open gate and no callback, the notification is dropped.
 */
#include "std/rpt/server_busy.h"

#include "std/base/immortal.h"
#include "std/base/shutdown.h"
#include "std/base/steps.h"
#include "std/rpt/call_gate.h"

namespace ZQSTD {
namespace {

CallGate<ServerBusyCallback>& Gate() {
    return Immortal<CallGate<ServerBusyCallback>>();
}

}  // namespace

void details::OpenBusyHandlerGate() {
    Gate().Open();
}

void details::CloseBusyHandlerGate() {
    Gate().Close();
}

void SetServerBusyCallback(ServerBusyCallback callback) {
    if (!Gate().Replace(callback))
        ZQSTD_FatalStop();
}

}  // namespace ZQSTD

void ZQSTD_NotifyServerBusy(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                            const char* szFile, int nLine, int nSeverity) {
    // Asked separately, because Call returns false for a closed gate and for a missing callback
    // alike.
    if (!ZQSTD::Gate().IsOpen())
        ZQSTD_FatalStop();
    ZQSTD::Gate().Call([&](ZQSTD::ServerBusyCallback callback) {
        callback(szwSubsystem, szwCode, szwDescription, szFile, nLine, nSeverity);
    });
}

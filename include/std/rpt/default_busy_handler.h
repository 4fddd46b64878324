#pragma once

#include "std/base/object.h"

namespace ZQSTD {

class BusyHandler : public ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQSTD::BusyHandler";

    virtual void OnServerBusyHandler(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                                     const char* szFile, int nLine, int nSeverity) = 0;
};

/// Traces every busy event. In a process with a timeout store it also gathers the events of one subsystem, code and
/// severity for a minute, and then reports them once. It never throws.
class DefServerBusyHandlerImpl : public BusyHandler {
public:
    /// Makes a new one the handler of ZQSTD_NotifyServerBusy. `pTestHook` takes the gathered blocks in place of the
    /// reporter.
    static void Register(BusyHandler* pTestHook = nullptr);
    static void Unregister();

    /// The callback that Register installs.
    static void ServerBusyHandler(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                                  const char* szFile, int nLine, int nSeverity);

    explicit DefServerBusyHandlerImpl(BusyHandler* pTestHook) : m_testHook(pTestHook) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    void OnServerBusyHandler(const wchar_t* szwSubsystem, const wchar_t* szwCode, const wchar_t* szwDescription,
                             const char* szFile, int nLine, int nSeverity) override;

private:
    CAutoPtr<BusyHandler> m_testHook;
};

}  // namespace ZQSTD

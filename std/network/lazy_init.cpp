#include "std/network/lazy_init.h"

#include "platform/curl_library.h"
#include "std/base/module.h"
#include "std/base/pointer.h"
#include "std/base/shutdown.h"
#include "std/err/error.h"
#include "std/trc/trace.h"

namespace {

class ZQFH_LazyInit_CURL {
public:
    ZQFH_LazyInit_CURL() {
        if (!m_library)
            ZQSTD_THROW_TEXT(ZQSTD::ErrUnavailable, L"libcurl could not be started");
    }

private:
    platform::CurlLibrary m_library;
};

constinit ZQSTD::CountedModule g_socketModule;
constinit ZQSTD::CountedModule g_dhcpModule;
constinit ZQSTD::CountedModule g_curlModule;

// Under the module lock.
ZQSTD::CPointer<ZQFH_LazyInit_CURL> g_curl;

void Register(ZQSTD::CountedModule& module, const wchar_t* traceModule, const char* name, int line) {
    module.Start([&] { ZQSTD_TRACE(1, traceModule, L"LAZY_INIT %hs, %hs@%d", name, __FILE__, line); });
}

void RequireRegistered(const ZQSTD::CountedModule& module) {
    if (!module.IsStarted())
        ZQSTD_FatalStop();
}

}  // namespace

void ZQFH_LazyInit_ZQSOCK_Init() {
    Register(g_socketModule, L"ZQSOCK", "ZQSOCK", __LINE__);
}

void ZQFH_LazyInit_ZQSOCK_Deinit() {
    g_socketModule.Stop([] {});
}

void ZQFH_LazyInit_ZQSOCK_Get() {
    RequireRegistered(g_socketModule);
}

void ZQFH_LazyInit_DHCP_HLP_Init() {
    Register(g_dhcpModule, L"ZQDHCP_HLP", "DHCP_HLP", __LINE__);
}

void ZQFH_LazyInit_DHCP_HLP_Deinit() {
    g_dhcpModule.Stop([] {});
}

void ZQFH_LazyInit_CURL_Init() {
    Register(g_curlModule, L"ZQCURL", "CURL", __LINE__);
}

void ZQFH_LazyInit_CURL_Deinit() {
    g_curlModule.Stop([] { g_curl.reset(); });
}

void ZQFH_LazyInit_CURL_Get() {
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::ModuleLock());
    RequireRegistered(g_curlModule);
    if (!g_curl)
        g_curl = std::make_unique<ZQFH_LazyInit_CURL>();
}

#include "std/hstd/host_names.h"

#include <optional>

#include "platform/system_info.h"
#include "std/conf/config_flags.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/startup/cluster.h"
#include "std/strings/strings.h"
#include "std/thr/critical_section.h"

namespace ZQSTD {
namespace {

struct HostInfo {
    std::wstring host;
    std::wstring domain;
    bool isWorkgroup = false;
};

// Under the global lock.
std::optional<HostInfo> g_cached;

HostInfo ComputeHostInfo() {
    if (ZQSTD_StGetClusterType() == FocType_ZqFoc) {
        CAutoPtr<ConfigFlags> pSettings;
        GetCoreIndependentConfigFlags(kZqFocSubKey, pSettings.Out());
        ZQSTD_ASSERT(!!pSettings);
        return {pSettings->LoadFlag(L"zqfoc_server_address", L"loopback"), L"", false};
    }
    const std::wstring name = UpperCaseCopy(AnsiToWide(platform::HostName()));
    const size_t dot = name.find(L'.');
    const bool isWorkgroup = dot == name.npos || dot + 1 == name.size();
    return {name.substr(0, dot), isWorkgroup ? L"WORKGROUP" : name.substr(dot + 1), isWorkgroup};
}

HostInfo CachedHostInfo() {
    {
        const AutoCriticalSectionRaw lock(GlobalLock());
        if (g_cached)
            return *g_cached;
    }
    HostInfo info = ComputeHostInfo();
    const AutoCriticalSectionRaw lock(GlobalLock());
    g_cached = info;
    return info;
}

void HandOut(HostInfo info, std::wstring& host, std::wstring* domain, bool* pbIsWorkgroup) {
    host = std::move(info.host);
    if (domain)
        *domain = std::move(info.domain);
    if (pbIsWorkgroup)
        *pbIsWorkgroup = info.isWorkgroup;
}

}  // namespace

void GetHostDomainInfo(std::wstring& host, std::wstring* domain, bool* pbIsWorkgroup) {
    HandOut(CachedHostInfo(), host, domain, pbIsWorkgroup);
}

void GetHostDomainInfoI(std::wstring& host, std::wstring* domain, bool* pbIsWorkgroup) {
    HandOut(ComputeHostInfo(), host, domain, pbIsWorkgroup);
}

}  // namespace ZQSTD

/*
 * Checks how a host name splits into host and domain by putting a gethostname of its own in place
 * of the library's. A test sets g_hostName, and the getters then reach it through that
 * replacement.
 */
#include "std/hstd/host_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/environment.h"
#include "tests/support/installation.h"

namespace {

std::string_view g_hostName = "first.name";

using HostInfo = std::tuple<std::wstring, std::wstring, bool>;

// The "?" and true presets show up in the comparison if a getter leaves an output unwritten.
HostInfo Ask(void (*getter)(std::wstring&, std::wstring*, bool*)) {
    HostInfo info{L"?", L"?", true};
    getter(get<0>(info), &get<1>(info), &get<2>(info));
    return info;
}

TEST(HostNames, TheFirstLabelIsTheHostAndTheRestTheDomain) {
    const std::pair<const char*, HostInfo> cases[] = {
        {"host01.corp.example", {L"HOST01", L"CORP.EXAMPLE", false}},
        {"a-name-of-more-than-15", {L"A-NAME-OF-MORE-THAN-15", L"WORKGROUP", true}},
        {"host.", {L"HOST", L"WORKGROUP", true}},
    };
    for (const auto& [name, info] : cases) {
        g_hostName = name;
        EXPECT_EQ(Ask(ZQSTD::GetHostDomainInfoI), info);
    }
    EXPECT_EQ(Ask(ZQSTD::GetHostDomainInfo), HostInfo(L"FIRST", L"NAME", false)) << "as it was at the start";
}

TEST(HostNames, OnTheProductsClusterTheHostIsTheClustersAddress) {
    const support::FreshProfile profile;
    const support::ScopedSuffix suffix(L"zqfoc");
    EXPECT_EQ(Ask(ZQSTD::GetHostDomainInfoI), HostInfo(L"loopback", L"", false));
    support::WriteFile(profile.Path("TalvorenLab/nodeward_zqfoc/.core/.independent/zqfoc/zqfoc_server_address"),
                       "vip.a");
    EXPECT_EQ(Ask(ZQSTD::GetHostDomainInfoI), HostInfo(L"vip.a", L"", false));
}

}  // namespace

/// In place of the C library's, as a test may not rename the machine.
extern "C" int gethostname(char* name, size_t size) noexcept {
    // copy returns the count copied, at most size - 1, so the terminator stays inside the buffer.
    name[g_hostName.copy(name, size - 1)] = '\0';
    return 0;
}

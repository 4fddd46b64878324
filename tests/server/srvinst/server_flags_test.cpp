#include "server/srvinst/server_flags.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/installation.h"

namespace {

using ZQSRV::LoadServerFlag;

TEST(ServerFlags, ReadWhatTheAdministratorSet) {
    const support::FreshProfile profile;
    support::WriteComponentValue("34/4816/1.0.0.0/ServerFlags/Two", "2\n");
    support::WriteComponentValue("34/4816/1.0.0.0/ServerFlags/Zero", "dword:0\n");
    support::WriteComponentValue("34/4816/1.0.0.0/ServerFlags/Ca", "/etc/ca.pem\n");

    EXPECT_EQ(LoadServerFlag(L"Two", -1), 2);
    EXPECT_TRUE(LoadServerFlag<bool>(L"Two"));
    EXPECT_FALSE(LoadServerFlag<bool>(L"Zero"));
    EXPECT_EQ(LoadServerFlag<std::wstring>(L"Ca"), L"/etc/ca.pem");
    for (const wchar_t* name : {L"Missing", static_cast<const wchar_t*>(nullptr)}) {
        EXPECT_EQ(LoadServerFlag(name, -1), -1);
        EXPECT_FALSE(LoadServerFlag<bool>(name));
        EXPECT_EQ(LoadServerFlag<std::wstring>(name), L"");
    }
}

TEST(ServerFlags, TheInstallersNamesLieInTheComponentsOwnKey) {
    const support::FreshProfile profile;
    const std::string key = profile.Path("TalvorenLab/registry/Software/TalvorenLab/Components/34/4816/1.0.0.0/");
    ZQSRV::SaveServerFlag(L"FTICompleted", 1);
    ZQSRV::SaveServerFlag(L"fticompleted", 2);
    EXPECT_EQ(support::ReadFile(key + "FTICompleted"), "dword:1\n");
    EXPECT_EQ(support::ReadFile(key + "ServerFlags/fticompleted"), "dword:2\n");
    EXPECT_EQ(LoadServerFlag(L"FTICompleted", 0), 1);
}

}  // namespace

#include "server/srvinst/srv_password.h"

#include <gmock/gmock.h>

#include "platform/text.h"
#include "server/db/storage.h"
#include "std/base/module.h"
#include "std/base/scope_exit.h"
#include "std/memory/chunk.h"
#include "std/par/access.h"
#include "tests/support/errors.h"
#include "tests/support/postgres_server.h"
#include "tests/support/protected_data.h"
#include "tests/support/trace_capture.h"

using support::ProtectedStore;
using testing::HasSubstr;

namespace {

constexpr const wchar_t* kName = L"ZQDBCON_PASSWORD";
constexpr const wchar_t* kPassword = L"s3cr3t-пароль-🔑";

std::wstring PasswordOf(const ZQPAR::ValuePtr& value) {
    return ZQSRV::GetPasswordFromSettings(ZQPAR::MakeParams({{kName, value.Get()}}), kName).c_str();
}

ZQPAR::ValuePtr Binary(std::string_view bytes) {
    return ZQPAR::MakeValue(ZQPAR::CreateBinaryValue, {bytes.data(), bytes.size()});
}

std::string Hex(std::string_view bytes) {
    return ZQSTD::Bin2Hex(bytes.data(), bytes.size());
}

void LogIn(ZQPAR::Params* connectionData) {
    ZQSTD::CAutoPtr<ZQDB::DbConnStorage> storage;
    ZQDB::DoCreateDbConnStorage(connectionData, storage.Out());
    const ZQSTD::ScopeExit destroy([&] { storage->Destroy(); });
    ZQSTD::CAutoPtr<ZQDB::DbConnection> connection;
    storage->AcquireDbConnection(ZQDB::kCategoryOrdinary, connection.Out());
    const ZQDB::AutoUnlock lock(connection);
    connection->ExecuteCommand(L"SELECT 1");
}

class StoredPassword : public testing::Test {
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    support::FreshProfile m_profile;
};

TEST_F(StoredPassword, MayBeAbsentButNotEmptyOrOfAnotherType) {
    EXPECT_EQ(PasswordOf(nullptr), L"");
    EXPECT_EQ(PasswordOf(ZQPAR::MakeStringValue(kPassword)), kPassword);
    EXPECT_THAT(support::MessageOf([] { PasswordOf(ZQPAR::MakeStringValue(L"")); }), HasSubstr(L"!wstrResult.empty()"));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, PasswordOf(Binary("")));
    EXPECT_THAT(support::MessageOf([] { PasswordOf(ZQPAR::MakeIntValue(1)); }), HasSubstr(L"szwName"));
    EXPECT_THAT(support::MessageOf([] { ZQSRV::GetPasswordFromSettings(nullptr, nullptr); }), HasSubstr(L"pSettings"));
}

// TLS draws its random numbers through the protected-data module, so the server admits nothing else.
TEST_F(StoredPassword, LogsInOverTlsInBothWaysAndLeavesNoSecretInTheTrace) {
    const ZQSTD::ModuleScope database(ZQDB_Init, ZQDB_Deinit);
    support::CertificateAuthority authority;
    const support::PostgresServer server({.tls = &authority, .access = {"hostnossl all all all reject"}});
    server.Sql("ALTER ROLE CURRENT_USER PASSWORD '" + platform::EncodeUtf8(kPassword) + "'");

    for (const auto way : {ProtectedStore::Way::Containers, ProtectedStore::Way::Flags}) {
        const ProtectedStore store(way);
        const ZQPAR::ParamsPtr connectionData = server.ConnectionData();
        connectionData->ReplaceValue(kName, Binary(store.ProtectPassword(kPassword)));
        const support::TraceCapture trace;
        EXPECT_EQ(support::MessageOf([&] { LogIn(connectionData); }), L"");

        EXPECT_TRUE(trace.Contains("nResult=0x0"));
        for (const std::string& secret :
             {std::string("s3cr3t"), Hex(platform::EncodeUtf16Le(kPassword)),
              Hex(support::PrivateKey("RSA").substr(200, 16)), support::ReadFile(store.KeyFilePath()).substr(0, 16)})
            EXPECT_FALSE(trace.Contains(secret)) << secret;
    }
}

TEST_F(StoredPassword, ABlobThatGivesNoTextIsAnError) {
    const ProtectedStore store(ProtectedStore::Way::Containers);
    const std::string blob = store.ProtectPassword(L"");
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, PasswordOf(Binary(blob)));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, PasswordOf(Binary(support::LegacyBlob(support::PrivateKey("RSA"), "odd"))));

    // The registry's "not found" must not turn into the framework's, which callers take for an absent setting.
    const support::FreshProfile withoutKeys;
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { PasswordOf(Binary(blob)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ZQSTD::ErrSystem);
    EXPECT_EQ(error->GetSubcode(), static_cast<int>(platform::kFileNotFound));
}

}  // namespace

#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <utmp.h>

#include <csignal>

#include "platform/descriptor.h"
#include "platform/process.h"
#include "server/db/connection_data.h"
#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/io/operations.h"
#include "std/par/access.h"
#include "std/startup/product_paths.h"
#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/environment.h"
#include "zaz/prss/location.h"
#include "zaz/prss/module.h"
#include "zaz/prss/settingsstorage.h"

namespace support {
namespace {

using testing::HasSubstr;
using testing::Not;

/// A command on a pseudo-terminal of its own.
class TerminalSession {
public:
    explicit TerminalSession(const Command& command) {
        int keyboard = -1;
        int terminal = -1;
        EXPECT_EQ(::openpty(&keyboard, &terminal, nullptr, nullptr, nullptr), 0);
        m_keyboard = platform::Descriptor(keyboard);
        m_terminal = platform::Descriptor(terminal);
        m_process.emplace([&]() -> int {
            std::signal(SIGINT, SIG_DFL);
            ::login_tty(terminal);
            Exec(command);
        });
    }

    bool Shows(const std::string& text) {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; });
    }

    void Answer(const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(Shows(prompt)) << Screen();
        m_keyboard.WriteAll(keys.data(), keys.size());
    }

    const std::string& Screen() {
        char c = 0;
        for (pollfd output{m_keyboard.Get(), POLLIN, 0}; ::poll(&output, 1, 0) > 0 && ::read(output.fd, &c, 1) == 1;)
            m_screen += c;
        return m_screen;
    }

    bool Echoes() const {
        termios mode{};
        return ::tcgetattr(m_terminal.Get(), &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }

    Child& Process() { return *m_process; }

private:
    platform::Descriptor m_keyboard;
    platform::Descriptor m_terminal;
    std::optional<Child> m_process;
    std::string m_screen;
};

/// Gives the tool a PAM of its own, in which the current account has `password`.
void UseTestAccounts(Tool& tool, const std::string& password, const std::string& allowedService = "dbexec2") {
    const std::string module = PAM_WRAPPER_MODULES "/pam_matrix.so passdb=" + tool.Path("passdb") + '\n';
    WriteFile(tool.Path("passdb"), platform::UserName() + ':' + password + ':' + allowedService + '\n');
    WriteFile(tool.Path("pam/dbexec2"), "auth required " + module + "account required " + module);
    for (const char* entry : {"LD_PRELOAD=libpam_wrapper.so", "PAM_WRAPPER=1", "PAM_WRAPPER_DISABLE_DEEPBIND=1",
                              "UID_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"})
        tool.SetVariable(entry);
    tool.SetVariable("PAM_WRAPPER_SERVICE_DIR=" + tool.Path("pam"));
}

/// A server that admits the current account over its socket without a password.
PostgresServer& PeerServer() {
    static PostgresServer server({.access = {"local all \"" + platform::UserName() + "\" peer"}});
    static const std::string created = server.Sql("CREATE ROLE \"" + platform::UserName() + "\" LOGIN");
    return server;
}

TEST(Prompt, HidesTheDatabasePassword) {
    const Tool tool(PostgresDatabase() + Texts{"-u", PostgresServer::kUser});
    TerminalSession session(tool.CommandFor("SELECT 1"));
    session.Answer("Type database password: ", PostgresServer::kPassword + std::string("\n"));
    EXPECT_EQ(session.Process().Wait(), 0);
    EXPECT_TRUE(session.Shows("Type database password: \r\nConnecting database server...OK"));
    EXPECT_TRUE(session.Echoes());

    EXPECT_THAT(tool.Execute("SELECT 1"), FailedWith("1181")) << "there is no terminal to hide the password on";
}

TEST(Prompt, RestoresTheEchoHoweverItEnds) {
    const struct {
        std::string keys;
        int signal;
        ExitStatus status;
        std::string screen;
    } cases[] = {{"\n", 0, 4, "Password cannot be empty."},
                 {"half\x03", 0, 4, "FAILED - 1199"},
                 {"", SIGTERM, 3, ""},
                 {"", SIGHUP, 128 + SIGHUP, ""}};
    const Tool tool(PostgresDatabase() + Texts{"-u", PostgresServer::kUser});
    for (const auto& [keys, signal, status, screen] : cases) {
        TerminalSession session(tool.CommandFor("SELECT 1"));
        session.Answer("Type database password: ", keys);
        session.Process().Signal(signal);
        EXPECT_EQ(session.Process().Wait(), status);
        EXPECT_TRUE(session.Shows(screen));
        EXPECT_TRUE(session.Echoes());
    }
}

TEST(AccountCheck, PrecedesAPeerLogin) {
    const PostgresServer& server = PeerServer();
    Tool tool({"-s", server.SocketFolder() + ':' + std::to_string(server.Port()), "-t", "POSTGRES", "-d",
               PostgresServer::kDatabase});
    UseTestAccounts(tool, "mine");
    EXPECT_THAT(tool.Query("SELECT current_user::text", {"-p", "mine"}), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{platform::UserName()});

    TerminalSession session(tool.CommandFor("SELECT 1"));
    session.Answer("Type password of current account: ", "mine\n");
    EXPECT_EQ(session.Process().Wait(), 0);

    const RunResult wrong = tool.Execute("SELECT 1", {"-p", "guess"});
    EXPECT_THAT(wrong, FailedWith("1184 ('Error '1326' - '"));
    EXPECT_THAT(wrong.out, Not(HasSubstr("Connecting")));

    UseTestAccounts(tool, "mine", "another-service");
    EXPECT_THAT(tool.Execute("SELECT 1", {"-p", "mine"}), FailedWith("1184 ('Error '1327' - '"));
}

TEST(AccountCheck, RefusesALogonThatYieldsAnotherUser) {
    Tool tool(PostgresDatabase());
    UseTestAccounts(tool, "mine");
    WriteFile(tool.Path("pam/dbexec2"),
              "auth required " PAM_WRAPPER_MODULES "/pam_set_items.so\naccount required pam_permit.so\n");
    tool.SetVariable("PAM_USER=daemon");
    EXPECT_THAT(tool.Execute("SELECT 1", {"-p", "mine"}), FailedWith("must be run under the account"));
}

class SettingsMode : public testing::Test {
protected:
    static void Store(ZQPAR::Params* section) {
        ZQSTD_CreatePath3(ZQSTD::GetDefaultDataDir(false).c_str(), false);
        ZQSTD::CAutoPtr<ZQPRSS::SettingsStorage> storage;
        ZQPRSS_CreateSettingsStorage(ZQPRSS_GetSettingsStorageLocation(), ZQSTD::kOpenAlways, ZQSTD::kAccessReadWrite,
                                     storage.Out());
        storage->CreateSection(L"4816", L"1.0.0.0", L"87");
        storage->Clear(L"4816", L"1.0.0.0", L"87", section);
    }

    static void StoreServer(const std::string& host, int port, const wchar_t* login) {
        const auto connection = ZQPAR::MakeParams({{ZQDBCON_DBTYPE, L"POSTGRES"},
                                                   {ZQDBCON_HOST, ZQSTD::AnsiToWide(host).c_str()},
                                                   {ZQDBCON_PORT, port},
                                                   {ZQDBCON_DB, ZQSTD::AnsiToWide(PostgresServer::kDatabase).c_str()},
                                                   {ZQDBCON_SCHEMA, L"stored"},
                                                   {ZQDBCON_LOGIN2, login},
                                                   {ZQDBCON_PASSWORD, L"never read"}});
        Store(ZQPAR::MakeParams({{L"ZQSRV_CONNECTION_DATA", connection.Get()}}));
    }

    const FreshProfile profile{};
    const ZQSTD::ModuleScope settings{ZQPRSS_Init, ZQPRSS_Deinit};
    Tool tool;
};

TEST_F(SettingsMode, ConnectsToTheStoredServerWithTheCallersLogin) {
    PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE SCHEMA stored");
    StoreServer(PostgresServer::kHost, server.Port(), L"service");
    EXPECT_THAT(tool.Query("SELECT current_schema::text, current_user::text", PostgresLogin()), Succeeded());
    EXPECT_EQ(tool.Values(), (Texts{"stored", PostgresServer::kUser}));

    Command typed = tool.CommandFor("SELECT 1", {"-p", PostgresServer::kPassword});
    EXPECT_THAT(support::Run(typed), FailedWith("Login cannot be empty."));
    typed.input = PostgresServer::kUser + std::string("\r\n");
    EXPECT_THAT(support::Run(typed), Succeeded());
}

TEST_F(SettingsMode, ChecksTheAccountWhenNoLoginIsStored) {
    PeerServer().Sql("CREATE SCHEMA stored");
    StoreServer(PeerServer().SocketFolder(), PeerServer().Port(), L"");
    UseTestAccounts(tool, "mine");
    EXPECT_THAT(tool.Query("SELECT current_user::text", {"-u", "dropped", "-p", "mine"}), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{platform::UserName()});
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("1184"));
}

TEST_F(SettingsMode, FailsWithoutStoredSettings) {
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("nodeward/SS_SETTINGS."));
    Store(ZQPAR::MakeParams({{L"other", 1}}));
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("1186 ('No database settings found.')"));
}

}  // namespace
}  // namespace support

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utmp.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "platform/descriptor.h"
#include "platform/process.h"
#include "server/db/connection_data.h"
#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/environment.h"
#include "tests/support/stored_connection.h"
#include "zaz/prss/module.h"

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

    EXPECT_THAT(tool.Execute("SELECT 1"), FailedWith("1182 ('Password cannot be empty.')")) << "nothing on the input";
}

/// The prompt, and the line end for the Enter that is not echoed, go to the terminal that is read, once, whatever
/// file standard output and standard error were sent to; the progress lines go where standard output goes.
TEST(Prompt, AsksOnTheTerminalThatIsReadAndNeverInARedirectedOutput) {
    const Tool tool(PostgresDatabase() + Texts{"-u", PostgresServer::kUser});
    const std::string prompt = "Type database password: ";
    const std::string out = tool.Path("out.txt");
    const std::string err = tool.Path("err.txt");
    const struct {
        std::string redirections;
        bool outToFile, errToFile;
    } cases[] = {
        {"", false, false}, {R"(>"$0")", true, false}, {R"(>"$0" 2>"$e")", true, true}, {R"(2>"$e")", false, true}};
    for (const auto& [redirections, outToFile, errToFile] : cases) {
        SCOPED_TRACE(redirections);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        Command command = tool.CommandFor("SELECT 1");
        command.argv = Texts{"sh", "-c", R"(e=$1; shift; exec "$@" )" + redirections, out, err} + command.argv;
        TerminalSession session(command);
        // A prompt that went elsewhere leaves the run waiting for its answer.
        if (!session.Shows(prompt)) {
            ADD_FAILURE() << "no prompt on the terminal: " << session.Screen();
            session.Process().Signal(SIGKILL);
            continue;
        }
        session.Answer(prompt, PostgresServer::kPassword + std::string("\n"));
        EXPECT_EQ(session.Process().Wait(), 0);
        EXPECT_TRUE(session.Shows(prompt + "\r\n"));
        const std::string& screen = session.Screen();
        EXPECT_EQ(screen.find(prompt), screen.rfind(prompt)) << screen;
        EXPECT_EQ(screen.find("Connecting database server...OK") != std::string::npos, !outToFile) << screen;
        if (outToFile) {
            EXPECT_THAT(ReadFile(out), Not(HasSubstr("Type database")));
            EXPECT_THAT(ReadFile(out), HasSubstr("Initializing basic libraries...OK\nConnecting database server...OK"));
        }
        if (errToFile) {
            EXPECT_EQ(ReadFile(err), "");
        }
        EXPECT_TRUE(session.Echoes());
    }
}

/// Without a terminal the password is read from standard input, a pipe or a file, and no prompt is printed, as
/// nobody is there to read it: it would only stand in the job's log.
TEST(Prompt, WithoutATerminalReadsThePasswordFromStandardInput) {
    // Run starts the program in a session of its own, with no controlling terminal, and a pipe as its input.
    const std::string password = PostgresServer::kPassword;
    const struct {
        std::string input;
        std::string failure;
        bool fromFile = false;
    } cases[] = {{password + "\n", ""},
                 {password, ""},
                 {password + "\r\nnext line\n", ""},
                 {password + "\n", "", true},
                 {"", "1182 ('Password cannot be empty.')"},
                 {"\n" + password + "\n", "1182 ('Password cannot be empty.')"},
                 {"", "1182 ('Password cannot be empty.')", true}};
    const Tool tool(PostgresDatabase() + Texts{"-u", PostgresServer::kUser});
    for (const auto& [input, failure, fromFile] : cases) {
        SCOPED_TRACE((fromFile ? "from a file: '" : "from a pipe: '") + input + "'");
        Command command = tool.CommandFor("SELECT 1");
        if (fromFile) {
            WriteFile(tool.Path("password"), input);
            command.argv = Texts{"sh", "-c", R"("$@" < "$0")", tool.Path("password")} + command.argv;
        } else {
            command.input = input;
        }
        const RunResult result = support::Run(command);
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("Type database password")));
        if (failure.empty()) {
            EXPECT_THAT(result, Succeeded()) << input;
            EXPECT_THAT(result.out, HasSubstr("Initializing basic libraries...OK\nConnecting database server...OK"));
        } else {
            EXPECT_THAT(result, FailedWith(failure)) << input;
            EXPECT_THAT(result.out, Not(HasSubstr("Connecting")));
        }
        EXPECT_THAT(result.out + result.err, Not(HasSubstr(password))) << input;
    }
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
    EXPECT_TRUE(session.Shows("Type password of current account: \r\n")) << session.Screen();
    Command piped = tool.CommandFor("SELECT 1");
    piped.input = "mine\n";
    const RunResult fromPipe = support::Run(piped);
    EXPECT_THAT(fromPipe, Succeeded()) << "without a terminal, from standard input";
    EXPECT_THAT(fromPipe.out, HasSubstr("Initializing basic libraries...OK\nConnecting database server...OK"));

    const RunResult wrong = tool.Execute("SELECT 1", {"-p", "guess"});
    EXPECT_THAT(wrong, FailedWith("1184 ('Error '1326' - '"));
    EXPECT_THAT(wrong.out, Not(HasSubstr("Connecting")));

    UseTestAccounts(tool, "mine", "another-service");
    EXPECT_THAT(tool.Execute("SELECT 1", {"-p", "mine"}), FailedWith("1184 ('Error '1327' - '"));
}

/// An empty account password is refused before the account is asked about, typed or given on the input, even for an
/// account whose password is empty; a wrong one is told by the logon.
TEST(AccountCheck, RefusesAnEmptyPasswordAtOnce) {
    Tool tool(PostgresDatabase());
    const struct {
        std::string accountPassword;
        std::string input;
        std::string failure;
    } cases[] = {{"", "", "1182 ('Password cannot be empty.')"},
                 {"", "\n", "1182 ('Password cannot be empty.')"},
                 {"mine", "", "1182 ('Password cannot be empty.')"},
                 {"mine", "\nmine\n", "1182 ('Password cannot be empty.')"},
                 {"mine", "guess\n", "1184 ('Error '1326' - '"}};
    for (const auto& [accountPassword, input, failure] : cases) {
        SCOPED_TRACE("account password '" + accountPassword + "', input '" + input + "'");
        UseTestAccounts(tool, accountPassword);
        std::filesystem::remove(tool.Path("t.log"));
        Command command = tool.CommandFor("SELECT 1", {"-tl", "4", "-tf", tool.Path("t.log")});
        command.input = input;
        const RunResult result = support::Run(command);
        EXPECT_THAT(result, FailedWith(failure));
        EXPECT_THAT(result.out, Not(HasSubstr("Connecting")));
        const bool refusedAtOnce = failure.starts_with("1182");
        EXPECT_EQ(ReadFile(tool.Path("t.log")).find("wstrAccount:") == std::string::npos, refusedAtOnce)
            << "the account is looked up only for a logon";
    }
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
    static void Store(ZQPAR::Params* section) { StoreServerSection(section); }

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
    Command piped = tool.CommandFor("SELECT 1");
    piped.input = std::string(PostgresServer::kUser) + "\n" + PostgresServer::kPassword + "\n";
    const RunResult outcome = support::Run(piped);
    EXPECT_THAT(outcome, Succeeded()) << "the login, then the password, each a line";
    EXPECT_THAT(outcome.out, Not(HasSubstr("Type database"))) << "no prompt stands in the job's log";
}

TEST_F(SettingsMode, ChecksTheAccountWhenNoLoginIsStored) {
    PeerServer().Sql("CREATE SCHEMA stored");
    StoreServer(PeerServer().SocketFolder(), PeerServer().Port(), L"");
    UseTestAccounts(tool, "mine");
    EXPECT_THAT(tool.Query("SELECT current_user::text", {"-u", "dropped", "-p", "mine"}), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{platform::UserName()});
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("1184"));
}

TEST_F(SettingsMode, AnotherAccountReadsTheSettingsThatTheirOwnerLetsItRead) {
    PostgresServer::Shared().Sql("CREATE SCHEMA IF NOT EXISTS stored");
    StoreServer(PostgresServer::kHost, PostgresServer::Shared().Port(), L"service");
    const std::string stored = profile.Path("TalvorenLab/nodeward/SS_SETTINGS.dat");
    Command asOther = tool.CommandFor("SELECT 1", PostgresLogin());
    asOther.unprivileged = true;
    EXPECT_THAT(support::Run(asOther), FailedWith("SS_SETTINGS."));
    // The lock file follows from the owner's next use.
    std::filesystem::permissions(stored, std::filesystem::perms(0644));
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), Succeeded());
    EXPECT_THAT(support::Run(asOther), Succeeded());
    EXPECT_THAT(support::Run(asOther), Succeeded());
}

TEST_F(SettingsMode, FailsWithoutStoredSettings) {
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("nodeward/SS_SETTINGS."));
    Store(ZQPAR::MakeParams({{L"other", 1}}));
    EXPECT_THAT(tool.Execute("SELECT 1", PostgresLogin()), FailedWith("1186 ('No database settings found.')"));
}

/// Runs of a copy of the program in the tool's folder, which the program works in, so that a core file lands there,
/// beside a dump tool that writes down every readable page of the process that starts it. Core files are allowed
/// meanwhile.
class HeldPassword : public testing::Test {
protected:
    HeldPassword() {
        std::filesystem::copy_file(Tool::Program(), tool.Path("dbexec2"));
        PlantDumpTool();
        ::getrlimit(RLIMIT_CORE, &m_coreLimit);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        // Core files are looked for only where the kernel writes them into the working folder.
        const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
        if (!pattern.starts_with('|') && pattern.find('/') == std::string::npos)
            m_corePrefix = pattern.substr(0, pattern.find_first_of("%\n"));
    }
    HeldPassword(const HeldPassword&) = delete;
    HeldPassword& operator=(const HeldPassword&) = delete;
    ~HeldPassword() override { ::setrlimit(RLIMIT_CORE, &m_coreLimit); }

    /// A run of the copy that waits on a long batch, with core files allowed also under the sanitizer.
    Command LongRun(const Texts& more) const {
        Command command = tool.CommandFor("SELECT pg_sleep(20)", more);
        command.argv.front() = tool.Path("dbexec2");
        command.environment.push_back("ASAN_OPTIONS=disable_coredump=0:detect_leaks=0");
        return command;
    }

    /// Starts `command` with its output in a file and its input open, and gives it once it is connected.
    std::unique_ptr<Child> Connected(const Command& command) const {
        const std::string out = tool.Path("out");
        std::filesystem::remove(out);
        auto run = std::make_unique<Child>([&]() -> int {
            // An input that never ends, as a prompt would otherwise take its end for an answer.
            int ends[2] = {};
            if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0 ||
                ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO) < 0)
                return 1;
            Exec(command);
        });
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(out).find("Executing") != std::string::npos; })) << ReadFile(out);
        return run;
    }

    /// Whether a core file in the folder, or a dump in its dump folder, holds the password, as typed or as wide
    /// text. Takes them away.
    bool DumpHoldsThePassword() const {
        const std::string typed = PostgresServer::kPassword;
        std::string wide;
        for (const char c : typed)
            wide += std::string{c, '\0', '\0', '\0'};
        bool found = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tool.Path(""))) {
            const std::string name = entry.path().filename().string();
            if (!(m_corePrefix && name.starts_with(*m_corePrefix)) && !name.ends_with(".dmp"))
                continue;
            const std::string dump = ReadFile(entry.path());
            found = found || dump.find(typed) != std::string::npos || dump.find(wide) != std::string::npos;
            std::filesystem::remove(entry.path());
        }
        return found;
    }

    Tool tool{PostgresDatabase() + Texts{"-u", PostgresServer::kUser}};

private:
    /// The crash path hands the tool the dump file's name second. Mappings larger than any the password lies in
    /// (the sanitizer's shadow) are left out.
    void PlantDumpTool() const {
        const std::string path = tool.Path("vedezave.exe");
        WriteFile(path, R"(#!/usr/bin/python3
import os, re, sys
process = "/proc/%d/" % os.getppid()
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
with open(process + "maps") as maps, open(process + "mem", "rb", 0) as memory, open(sys.argv[2], "wb") as dump:
    for start, end in re.findall(r"^([0-9a-f]+)-([0-9a-f]+) r", maps.read(), re.M):
        start, end = int(start, 16), int(end, 16)
        if end - start <= 1 << 28:
            try:
                memory.seek(start)
                dump.write(memory.read(end - start))
            except (OSError, ValueError, OverflowError):
                pass
)");
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }

    rlimit m_coreLimit{};
    std::optional<std::string> m_corePrefix;
};

TEST_F(HeldPassword, NoCrashLeavesACoreOrADumpThatHoldsIt) {
    for (const int signal : {SIGXCPU, SIGSYS, SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(signal);
        const std::unique_ptr<Child> run = Connected(LongRun({"-p", PostgresServer::kPassword}));
        run->Signal(signal);
        EXPECT_EQ(run->Wait(), 3);
        EXPECT_FALSE(DumpHoldsThePassword());
    }

    TerminalSession typed(LongRun({}));
    typed.Answer("Type database password: ", PostgresServer::kPassword + std::string("\n"));
    ASSERT_TRUE(typed.Shows("Executing")) << typed.Screen();
    typed.Process().Signal(SIGXCPU);
    EXPECT_EQ(typed.Process().Wait(), 3);
    EXPECT_FALSE(DumpHoldsThePassword());
}

/// Whether another process of the user "nobody" opens any of the files that give away the memory of `pid`.
bool OthersOpenTheMemoryOf(int pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    Child reader([&] {
        DropPrivileges();
        for (const char* file : {"/mem", "/maps", "/environ"}) {
            if (platform::Descriptor(::open((process + file).c_str(), O_RDONLY)))
                return 1;
        }
        return 0;
    });
    return reader.Wait() != 0;
}

TEST_F(HeldPassword, NoOtherProcessOfTheSameUserReadsItsMemory) {
    GiveToUnprivilegedUser(tool.Path(""));
    Command given = LongRun({"-p", PostgresServer::kPassword});
    given.unprivileged = true;
    const std::unique_ptr<Child> run = Connected(given);
    EXPECT_FALSE(OthersOpenTheMemoryOf(run->Pid()));
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(), 3);

    Command asked = LongRun({});
    asked.unprivileged = true;
    TerminalSession typed(asked);
    ASSERT_TRUE(typed.Shows("Type database password: ")) << typed.Screen();
    EXPECT_FALSE(OthersOpenTheMemoryOf(typed.Process().Pid())) << "at the prompt";
    typed.Answer("", PostgresServer::kPassword + std::string("\n"));
    ASSERT_TRUE(typed.Shows("Executing")) << typed.Screen();
    EXPECT_FALSE(OthersOpenTheMemoryOf(typed.Process().Pid()));
    typed.Process().Signal(SIGTERM);
    EXPECT_EQ(typed.Process().Wait(), 3);
}

TEST_F(SettingsMode, NoOtherProcessOfTheSameUserReadsTheStoredPasswordAtTheLoginPrompt) {
    StoreServer(PostgresServer::kHost, PostgresServer::Shared().Port(), L"service");
    GiveToUnprivilegedUser(profile.Path());
    Command asked = tool.CommandFor("SELECT 1");
    asked.unprivileged = true;
    TerminalSession typed(asked);
    ASSERT_TRUE(typed.Shows("Type database login: ")) << typed.Screen();
    EXPECT_FALSE(OthersOpenTheMemoryOf(typed.Process().Pid()));
    typed.Process().Signal(SIGTERM);
    EXPECT_EQ(typed.Process().Wait(), 3);
}

}  // namespace
}  // namespace support

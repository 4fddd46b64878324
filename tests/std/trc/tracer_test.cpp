#include "std/trc/tracer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "std/thrstore/thread_store.h"
#include "std/time/scope_timer.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/planted.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace ZQSTD {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

TraceInfo& Tracer() {
    return TraceInfo::Instance();
}

TEST(Trace, WritesOneLineForEachMessageWithinTheLevel) {
    const support::TraceCapture trace(4);
    bool evaluated = false;
    ZQSTD_TRACE(5, L"M", L"hidden %d", evaluated = true);
    ZQSTD_TRACE(4, L"M", L"a\r\n  b %ls\n", L"ж\n  d");
    ZQSTD_TRACE(1, L"LONGMODULE", L"%d %d", 1);

    EXPECT_FALSE(evaluated);
    EXPECT_THAT(trace.Text(), ContainsRegex("\n[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9:]{8}\\.[0-9]{3} "
                                            "[0-9A-F]{8}\\.[0-9A-F]{8} L4      M: a b ж   d \n"));
    EXPECT_THAT(trace.Text(), HasSubstr("L1 LONGMODULE: 1 m_nIndex < m_nSize; Format string: '%d %d'; "));
}

TEST(Trace, SplitsLongMessagesAndCutsEndlessOnes) {
    for (const auto& [length, lineCount] : {std::pair{10'000U, 3U}, std::pair{2'000'000U, 124U}}) {
        const support::TraceCapture trace;
        ZQSTD_TRACE(1, L"LONG", L"%ls", std::wstring(length, L'~'));
        EXPECT_EQ(trace.Count("  LONG: ~"), lineCount);
        std::istringstream text(trace.Text());
        size_t written = 0;
        for (std::string line; std::getline(text, line);) {
            if (const size_t at = line.find("LONG: "); at != std::string::npos) {
                EXPECT_LE(line.size(), 4095U);
                written += line.size() - at - 6;
            }
        }
        EXPECT_NEAR(static_cast<double>(written), std::min(length, 499'950U), length < 500'000 ? 0 : 50);
    }
}

TEST(Trace, HidesSecretsOfTheEnvironment) {
    const support::ScopedEnv variables[] = {
        {"ZQDBCON_PASSWORD", "planted"},
        {"zqdbcon_password", "planted"},
        {"PGPASSWORD", "first\nplanted"},
        {"MYSQL_PWD", "planted"},
        {"SUDO_COMMAND", "tool -p planted"},
        {"SSH_ORIGINAL_COMMAND", "tool -p planted"},
        {"mysql_pwd", "planted"},
        {"PGPASSWORD_HINT", "planted"},
        {"PGHOST", "planted"},
        {"PGTZ", "shown"},
    };
    const support::TraceCapture trace;
    EXPECT_THAT(trace.Text(), Not(HasSubstr("planted")));
    EXPECT_THAT(trace.Text(), HasSubstr("\nzqdbcon_password=*\n"));
    EXPECT_THAT(trace.Text(), HasSubstr("\nPGHOST=*\n"));
    EXPECT_THAT(trace.Text(), HasSubstr("\nPGTZ=shown\n"));
}

TEST(Trace, HidesEveryVariableWithASecretWordInItsName) {
    // Inside other words too: a harmless name hidden costs nothing, a secret shown cannot be taken back.
    const struct {
        const char* name;
        bool hidden;
    } cases[] = {
        {"AWS_SECRET_ACCESS_KEY", true},
        {"GITHUB_TOKEN", true},
        {"APP_DB_PASSWORD", true},
        {"PAYMENT_API_KEY", true},
        {"LDAP_PASSWD", true},
        {"PASSWORD_FILE", true},
        {"app_Secret", true},
        {"Db_Pass", true},
        {"KEY", true},
        {"X_APIKEY", true},
        {"GCP_CREDENTIALS", true},
        {"vault_credential", true},
        {"_SMTP__PWD_", true},
        {"pwd", true},
        {"SQLCMDPASSWORD", true},
        {"DBPASSWORD", true},
        {"PASSPHRASE", true},
        {"DB_PW", true},
        {"pw", true},
        {"Pw_File", true},
        {"SSH_PRIVATE_PATH", true},
        {"XAUTHORITY", true},
        {"SESSIONCOOKIE", true},
        {"MYSQLPWD", true},
        {"KEYBOARD", true},
        {"PASSWORDLESS", true},
        {"BYPASS_PROXY", true},
        {"TOKENIZER_PATH", true},
        {"SLAPD_ROOTPW", true},
        {"DB_CREDS", true},
        // PW anywhere hides these harmless ones too.
        {"PWM_CHIP", true},
        {"NPW", true},
        {"PWD", false},
        {"OLDPWD", false},
        {"HOME", false},
    };
    std::deque<support::ScopedEnv> variables;
    for (const auto& [name, hidden] : cases)
        variables.emplace_back(name, hidden ? "planted" : "/shown");
    const support::TraceCapture trace;
    EXPECT_EQ(trace.Count("planted"), 0U);
    for (const auto& [name, hidden] : cases) {
        const std::string line = '\n' + std::string(name) + (hidden ? "=*\n" : "=/shown\n");
        EXPECT_TRUE(trace.Contains(line)) << line;
    }
}

TEST(Trace, HidesTheValueOfEveryVariableNotKnownToHoldNoSecret) {
    // Whatever their values look like: a harmless one hidden costs nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"DATABASE_URL=postgres://report:planted@db1/inventory", "DATABASE_URL=*"},
        {"ALL_PROXY=socks5h://:planted@proxy", "ALL_PROXY=*"},
        {"MIRRORS=ftp://a:planted@m1/x, https://b:p@la/nted@m2:8443/y", "MIRRORS=*"},
        {"SITE=https://www.example.org:8443/a/b?c=d", "SITE=*"},
        {"MAILTO=me@example.org", "MAILTO=*"},
        {"LANGUAGE=de:en", "LANGUAGE=de:en"},
        {"TZ=Europe/Berlin", "TZ=Europe/Berlin"},
        {"XDG_CONFIG_HOME=/home/admin/.config", "XDG_CONFIG_HOME=/home/admin/.config"},
        {"PGSSLMODE=require", "PGSSLMODE=require"},
    };
    std::deque<support::ScopedEnv> variables;
    for (const auto& [entry, shown] : cases) {
        const std::string_view text = entry;
        variables.emplace_back(std::string(text.substr(0, text.find('='))),
                               std::string(text.substr(text.find('=') + 1)));
    }
    const support::TraceCapture trace;
    EXPECT_EQ(trace.Count("planted"), 0U) << trace.Text();
    for (const auto& [entry, shown] : cases)
        EXPECT_TRUE(trace.Contains('\n' + std::string(shown) + '\n')) << shown;
}

TEST(Trace, AppendsToAPrivateFileAndClosesItAtExit) {
    const support::TempDir dir;
    Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
    Tracer().StopTrace();
    support::Child([&]() -> int {
        Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
        std::exit(0);
    }).Wait();

    const std::string text = support::ReadFile(dir.Path("t.log"));
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0U);
    EXPECT_THAT(text, ContainsRegex("Started.*Closed - .*Started.*Closed - [^\n]*=\n$"));
    struct stat status {};
    ASSERT_EQ(::stat(dir.Path("t.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST(Trace, GoesOnWithoutAUsableFile) {
    for (const wchar_t* file : {L"/dev/full", L"/no/such/folder/t.log", L""}) {
        Tracer().StartTrace(3, file);
        ZQSTD_TRACE(1, L"M", L"lost");
        EXPECT_EQ(Tracer().GetModuleLevel(L"M"), 3);
        Tracer().StopTrace();
        EXPECT_EQ(Tracer().GetModuleLevel(L"M"), 0);
    }
}

TEST(Trace, GoesOnWhenItsFileCannotBeClosed) {
    const support::TempDir dir;
    support::Child child([&] {
        // An open takes the lowest free descriptor, which is then pulled from under the tracer.
        const int descriptor = ::dup(STDOUT_FILENO);
        ::close(descriptor);
        Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
        struct stat held {};
        struct stat named {};
        if (::fstat(descriptor, &held) != 0 || ::stat(dir.Path("t.log").c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || ::close(descriptor) != 0)
            return 2;
        ZQSTD_TRACE(1, L"M", L"lost");
        Tracer().StopTrace();
        Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
        ZQSTD_TRACE(1, L"M", L"kept");
        Tracer().StopTrace();
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_THAT(support::ReadFile(dir.Path("t.log")), HasSubstr("M: kept"));
}

/// In a child, so that a hang fails the test: appends "appended" to t.log, then traces "first part" to t.part1.log
/// and "rotated" to the part after it, t.part2.log.
bool AppendsAndRotatesWithin(const support::TempDir& dir) {
    return support::RunWithin([&] {
               Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
               ZQSTD_TRACE(1, L"M", L"appended");
               Tracer().StartTrace(1, dir.WidePath("t.part1.log").c_str());
               Tracer().SetSizeLimit(1);
               ZQSTD_TRACE(1, L"M", L"first part");
               ZQSTD_TRACE(1, L"M", L"rotated");
               Tracer().StopTrace();
               return 0;
           }) == 0;
}

/// The one name in `dir` beside `stem` + ".log", as "t-Ab3xYz.log" beside "t.log".
std::string NewNameBeside(const support::TempDir& dir, const std::string& stem = "t") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename();
        if (name.size() == stem.size() + 11 && name.starts_with(stem + "-") && name.ends_with(".log"))
            names.push_back(name);
    }
    EXPECT_EQ(names.size(), 1U) << stem;
    return names.empty() ? "" : dir.Path(names[0]);
}

TEST(Trace, NeitherWritesThroughNorWaitsForAnotherUsersNode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant as another user";
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        const support::TempDir dir;
        ::chmod(dir.Path().c_str(), 01777);
        const support::Intruder intruder;
        intruder.PlantAsOtherUser(dir.Path("t.log"), kind);
        intruder.PlantAsOtherUser(dir.Path("t.part2.log"), kind);
        EXPECT_TRUE(AppendsAndRotatesWithin(dir));
        EXPECT_TRUE(intruder.VictimIsUntouched());
        // Left as planted: the trace goes beside each.
        for (const auto& [stem, line] : {std::pair{"t", "M: appended"}, {"t.part2", "M: rotated"}}) {
            EXPECT_TRUE(support::IsStillPlanted(dir.Path(std::string(stem) + ".log"), kind)) << stem;
            const std::string beside = NewNameBeside(dir, stem);
            EXPECT_THAT(beside.empty() ? "" : support::ReadFile(beside), HasSubstr(line)) << stem;
        }
    }
}

TEST(Trace, GoesToANewNameBesideAFolderOrAPipeOfItsOwnThatNobodyReads) {
    for (const bool isFolder : {true, false}) {
        SCOPED_TRACE(isFolder ? "folder" : "pipe");
        const support::TempDir dir;
        ASSERT_EQ(isFolder ? ::mkdir(dir.Path("t.log").c_str(), 0700) : ::mkfifo(dir.Path("t.log").c_str(), 0600), 0);
        EXPECT_EQ(support::RunWithin([&] {
                      Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
                      ZQSTD_TRACE(1, L"M", L"beside");
                      Tracer().StopTrace();
                      return 0;
                  }),
                  0);
        const std::string text = support::ReadFile(NewNameBeside(dir));
        EXPECT_THAT(text, HasSubstr("M: beside"));
        EXPECT_THAT(text, HasSubstr((isFolder ? "was not written to: it is a folder of user "
                                              : "was not written to: "
                                                "it is a named pipe of user ") +
                                    std::to_string(::geteuid()) + (isFolder ? " with mode 700" : " with mode 600")));
    }
}

/// The file at `path` is a new one of this user's, for this user alone, and holds `text`.
void ExpectOwnTrace(const std::string& path, const std::string& text) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_nlink, 1U);
    EXPECT_THAT(support::ReadFile(path), HasSubstr(text));
}

using Kind = support::LaidOutFile::Kind;

/// A file that others may read or write, or that has a second name, may hold another user's lines, or show the
/// trace's secrets to them: it is left as it is, and the trace goes to a new owner-only name beside it, whose first
/// line says why.
TEST(Trace, GoesBesideAFileThatOthersMayReadOrWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to lay out another user's file";
    for (const Kind& kind :
         {Kind{"another user's", true, 0666, false}, Kind{"another user's, only theirs", true, 0600, false},
          Kind{"root's, that all may write", false, 0666, false},
          Kind{"root's, that the group may write", false, 0620, false},
          Kind{"root's, that others may read", false, 0644, false},
          Kind{"root's, that the group may read", false, 0640, false},
          Kind{"root's, with a second name", false, 0600, true}}) {
        SCOPED_TRACE(kind.what);
        const support::TempDir dir;
        const support::LaidOutFile appended(dir.Path("t.log"), kind);
        const support::LaidOutFile rotated(dir.Path("t.part2.log"), kind);
        EXPECT_TRUE(AppendsAndRotatesWithin(dir));
        EXPECT_TRUE(appended.IsUntouched());
        EXPECT_TRUE(rotated.IsUntouched());
        const std::string owner =
            "' was not written to: it is a file of user " + std::to_string(kind.othersFile ? 65534 : 0) + " with mode ";
        for (const auto& [stem, line] : {std::pair{"t", "M: appended"}, {"t.part2", "M: rotated"}}) {
            const std::string beside = NewNameBeside(dir, stem);
            ExpectOwnTrace(beside, line);
            const std::string text = support::ReadFile(beside);
            EXPECT_THAT(text.substr(0, text.find('\n')),
                        AllOf(HasSubstr(owner),
                              HasSubstr(". It is left as it stands, and the trace goes to '" + beside + "'")));
        }
    }
}

TEST(Trace, GoesToANewNameBesideAFileThatIsNotPrivate) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to lay out a file that an ordinary user may not remove";
    // Written by all, or owned by a third user whom the tracing one may not even write for.
    for (const auto& [kind, owner, found] :
         {std::tuple{Kind{"root's, that all may write", false, 0666, false}, 0U,
                     "it is a file of user 0 with mode 666 and 1 name(s), which group or others may read and write"},
          std::tuple{Kind{"a third user's", false, 0644, false}, 1234U,
                     "it is a file of user 1234 with mode 644 and 1 name(s), which group or others may read"}}) {
        SCOPED_TRACE(kind.what);
        const support::TempDir dir;
        ::chmod(dir.Path().c_str(), 01777);
        const support::LaidOutFile laidOut(dir.Path("t.log"), kind);
        ASSERT_EQ(::chown(dir.Path("t.log").c_str(), owner, owner), 0);
        EXPECT_EQ(support::RunWithin([&] {
                      support::DropPrivileges();
                      Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
                      ZQSTD_TRACE(1, L"M", L"kept");
                      Tracer().StopTrace();
                      return 0;
                  }),
                  0);
        EXPECT_TRUE(laidOut.IsUntouched());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename());
        ASSERT_THAT(names, testing::UnorderedElementsAre("t.log", testing::MatchesRegex("t-......\\.log")));
        const std::string moved = dir.Path(names[0] == "t.log" ? names[1] : names[0]);
        EXPECT_THAT(support::ReadFile(moved), HasSubstr("M: kept"));
        EXPECT_THAT(support::ReadFile(moved),
                    HasSubstr(std::string(found) + ". It is left as it stands, and the trace goes to '" + moved + "'"));
        struct stat status {};
        ASSERT_EQ(::stat(moved.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600U);
        EXPECT_EQ(status.st_uid, 65534U);
    }
}

TEST(Trace, RotatesBetweenTwoParts) {
    const support::TempDir dir;
    Tracer().StartTrace(1, dir.WidePath("t.log").c_str());
    EXPECT_ERROR(ErrAssertionFailed, Tracer().SetSizeLimit(1));
    Tracer().StartTrace(1, dir.WidePath("t.part1.log").c_str());
    Tracer().SetSizeLimit(1);
    ZQSTD_TRACE(1, L"M", L"one");
    EXPECT_THAT(support::ReadFile(dir.Path("t.part1.log")), HasSubstr("M: one\n====="));
    ZQSTD_TRACE(1, L"M", L"two");
    Tracer().StopTrace();
    EXPECT_THAT(support::ReadFile(dir.Path("t.part2.log")), HasSubstr("M: two\n====="));
    EXPECT_THAT(support::ReadFile(dir.Path("t.part1.log")), Not(HasSubstr("M: one")));
}

/// A part that the trace begins anew, made by the rotation or found there, is still written at its end: a line that
/// another run appends to it after the part began is neither written over nor left behind a hole.
TEST(Trace, BeginsAPartAnewAndStillWritesAtItsEnd) {
    for (const bool partWasThere : {false, true}) {
        SCOPED_TRACE(partWasThere ? "the second part was there" : "the second part is new");
        const support::TempDir dir;
        if (partWasThere) {
            support::WriteFile(dir.Path("t.part2.log"), "an earlier run's longer lines\n");
            ::chmod(dir.Path("t.part2.log").c_str(), 0600);
        }
        Tracer().StartTrace(1, dir.WidePath("t.part1.log").c_str());
        Tracer().SetSizeLimit(1);
        ZQSTD_TRACE(1, L"M", L"one");
        const int other = ::open(dir.Path("t.part2.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(other, 0);
        constexpr std::string_view kOtherRun = "another run's line\n";
        ASSERT_EQ(::write(other, kOtherRun.data(), kOtherRun.size()), static_cast<ssize_t>(kOtherRun.size()));
        ::close(other);
        ZQSTD_TRACE(1, L"M", L"two");
        Tracer().StopTrace();
        const std::string part = support::ReadFile(dir.Path("t.part2.log"));
        EXPECT_THAT(part, ContainsRegex("another run's line\n.*M: two\n====="));
        EXPECT_THAT(part, Not(AnyOf(HasSubstr("an earlier run"), HasSubstr(std::string(1, '\0')))));
    }
}

TEST(Trace, RoutesLinesToOutputsModulesAndTheSink) {
    const support::TraceCapture trace(1);
    Tracer().AddOutput(3, L"extra", 0);
    Tracer().SetModuleLevel(L"LOUD", 7);
    ZQSTD_TRACE(3, L"M", L"detail");
    ZQSTD_TRACE(6, L"LOUD", L"everything");
    Tracer().SetModuleLevel(L"LOUD", -1);
    Tracer().CloseOutputs();
    EXPECT_FALSE(trace.Contains("detail"));
    EXPECT_TRUE(trace.Contains("L0   LOUD: everything"));
    EXPECT_THAT(support::ReadFile(platform::TemporaryDirectory() + "/extra.part1.log"), HasSubstr("M: detail"));

    struct Sink : TraceQueueSink {
        void Write(int, const wchar_t* line) override { text += line; }
        void Flush() override {}
        std::wstring text;
    };
    StackRcClassImpl<Sink> sink;
    Tracer().SetQueueSink(&sink);
    ZQSTD_TRACE(1, L"M", L"queued");
    Tracer().SetQueueSink(nullptr);
    EXPECT_TRUE(sink.text.ends_with(L"M: queued"));
    EXPECT_FALSE(trace.Contains("queued"));
}

TEST(ScopeTimer, ReportsTimeCpuRequestAndErrorOnce) {
    struct Request : ZQTHRREQID::TlsReqInfo {
        const char* GetText() override { return "req-7"; }
    };
    GetThreadStore()->AddObject(ZQTHRREQID::kReqInfoName, MakeObject<Request>());
    const support::TraceCapture trace(3);
    {
        const ZQDBG::CDbgTimeMeasurer3 silent(L"M", "Silent", 4);
        ZQDBG::CDbgTimeMeasurer3 timer(L"M", L"Busy", 3);
        for (const int64_t start = platform::ThreadCpuTimes().userMs; platform::ThreadCpuTimes().userMs < start + 10;) {
        }
        timer.Stop(support::ErrorOf([] { ZQSTD_THROW(ErrNotFound); }));
    }
    GetThreadStore()->CleanupThread(false);

    EXPECT_FALSE(trace.Contains("Silent"));
    EXPECT_TRUE(trace.Contains("Starting Busy req-7... \n"));
    EXPECT_EQ(trace.Count("...Busy"), 1U);
    EXPECT_THAT(trace.Text(),
                ContainsRegex("Busy req-7 took [0-9]+\\.[0-9]{6} ms \\(User: [1-9][0-9]+ ms, Kernel: [0-9]+ "
                              "ms, FullLoad: [0-9]+ %\\) WITH ERROR 1186/0x0 'Object not found' from "));
}

}  // namespace
}  // namespace ZQSTD

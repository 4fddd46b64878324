#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "std/base/shutdown.h"
#include "std/err/codes.h"
#include "std/io/file.h"
#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"

namespace support {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kMarkers = "hidden_lock_marker";

const Texts kRunuser = {"runuser", "-u", "nobody", "--"};

/// Where /proc hides what holds a lock, as hardened hosts and containers lay it out: a command line that comes first
/// and runs the rest ("$@"), as root. `around` runs the whole of a trial, the lock's holders too; `within` runs only
/// the program, after the lock is taken, and so is only for a lock taken as root. `asNobody` makes the rest run as
/// "nobody".
struct Hiding {
    const char* what;
    Texts around;
    Texts within;
    Texts asNobody = kRunuser;
};

/// A private mount namespace whose /proc is `mount`'s.
Texts WithProc(const std::string& mount) {
    return {"unshare", "-m", "--propagation", "private", "sh", "-c", mount + " && exec \"$@\"", "sh"};
}

const Hiding kHidings[] = {
    {"under hidepid=2", WithProc("mount -t proc -o hidepid=2 proc /proc"), {}},
    // Nothing but the run's own map of memory, which the address sanitizer reads as the program starts, and the
    // sanitizer's options, which it reads there too: the leak check needs the rest of /proc. The shell that mounts
    // them becomes the program, through a change of user that does not fork.
    {"with no /proc",
     {},
     WithProc(R"(S=$(mktemp -d) && mount -t tmpfs -o size=1m tmpfs "$S" && mkdir "$S/self" &&
                 printf 'ASAN_OPTIONS=detect_leaks=0\0' > "$S/self/environ" && chmod 444 "$S/self/environ" &&
                 touch "$S/self/maps" && mount --bind "/proc/$$/maps" "$S/self/maps" && mount --move "$S" /proc)"),
     {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}},
    {"in a PID namespace on the host's /proc", {"unshare", "-pf"}, {}},
    {"in a PID namespace with its own /proc", {"unshare", "-pf", "--mount-proc"}, {}},
    {"in a PID namespace on the host's /proc, started under the lock", {}, {"unshare", "-pf"}},
    {"in a PID namespace with its own /proc, started under the lock", {}, {"unshare", "-pf", "--mount-proc"}},
};

/// The ways of issue 43 that hold the lock of "$R" for the run ("$@"), and root's ways around a run as "nobody":
/// `byRoot` takes it as root, with the change of user in "$@", where the other ways run as the run's user.
struct CallersLock {
    const char* what;
    const char* shell;
    bool byRoot = false;
    /// The file that "$R" names is not there before; flock makes it, root's, and the run would replace it.
    bool made = false;
};

const CallersLock kCallersLocks[] = {
    {"taken on a descriptor that the run inherits", R"(( flock 9; "$@" ) 9>>"$R")"},
    {"taken on a descriptor of the shell that starts the run", R"(exec 9>>"$R"; flock 9; "$@" 9>&-)"},
    {"held by flock around the run", R"(flock "$R" "$@")"},
    {"taken by the shell that becomes the run", R"(exec 9>>"$R"; flock 9; exec "$@")"},
    {"held by root's flock -o around runuser", R"(flock -o "$R" "$@")", true},
    {"held by root's flock -o on a result that it makes", R"(flock -o "$R" "$@")", true, true},
};

/// The program of `tool` (its copy, for "nobody") with the script and the result r.xml.
Texts RunOf(const Tool& tool, const std::string& script, bool asNobody) {
    Texts argv = tool.CommandFor(script, {"-o", tool.Path("r.xml")}).argv;
    if (asNobody)
        argv[0] = tool.Path("dbexec2");
    return argv;
}

/// Every way that the run's caller holds the lock, in every hiding, as root and as "nobody": the run fails at the check
/// of its arguments, before it connects, so that the first batch, which inserts a marker, never runs, and the locked
/// file stays as it was, with the lock on it. A wait could never end: the lock is held for the run, and no process
/// outside the run that holds it can be seen. Root's file that flock -o made for the run is judged by its lock, as
/// the run's own file would be, and not replaced.
TEST(Locks, HeldForTheRunFailItAtOnceWhereverProcHidesTheCaller) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make namespaces and to run as nobody";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql(std::string("CREATE TABLE IF NOT EXISTS ") + kMarkers + " (trial int)");
    int trial = 0;
    for (const Hiding& hiding : kHidings) {
        for (const bool asNobody : {false, true}) {
            Tool tool(PostgresDatabase() + PostgresLogin());
            if (asNobody)
                HandToUnprivileged(tool);
            for (const CallersLock& lock : kCallersLocks) {
                // Root's ways hold the lock around another user's run; a namespace started under the lock needs root.
                if ((lock.byRoot && !asNobody) || (!hiding.within.empty() && asNobody && !lock.byRoot))
                    continue;
                for (const char* locked : {"r.xml", "r-1.xml"}) {
                    SCOPED_TRACE(testing::Message()
                                 << hiding.what << (asNobody ? ", as nobody, " : ", ") << lock.what << ", " << locked);
                    const std::string path = tool.Path(locked);
                    for (const char* name : {"r.xml", "r-1.xml"})
                        WriteFile(tool.Path(name), "kept");
                    if (lock.made)
                        std::filesystem::remove(path);
                    if (asNobody)
                        GiveToUnprivilegedUser(tool.Path(""));
                    const Texts user = asNobody ? hiding.asNobody : Texts{};
                    const Texts run = RunOf(tool,
                                            "INSERT INTO " + std::string(kMarkers) + " VALUES (" +
                                                std::to_string(++trial) + ") GO SELECT 1 GO SELECT 2",
                                            asNobody);
                    Command command;
                    command.argv = hiding.around + (lock.byRoot ? Texts{} : user) +
                                   Texts{"bash", "-c", lock.shell, "bash"} + hiding.within +
                                   (lock.byRoot ? user : Texts{}) + run;
                    command.environment.push_back("R=" + path);
                    const RunResult result = RunBounded(command);
                    EXPECT_THAT(result, FailedWith("Error 1187/0x0 ('The result file '" + path + "' is locked by "));
                    EXPECT_THAT(result.out, AllOf(StartsWith("Checking arguments...FAILED - "),
                                                  HasSubstr("lets go only after the run ends; lock another file, not "
                                                            "the result")));
                    EXPECT_EQ(server.Sql("SELECT count(*) FROM " + std::string(kMarkers) +
                                         " WHERE trial = " + std::to_string(trial)),
                              "0");
                    EXPECT_EQ(ReadFile(path), lock.made ? "" : "kept");
                }
            }
        }
    }
}

std::string WaitLine(const std::string& path, pid_t holder) {
    return "The result file '" + path + "' is locked by process " + std::to_string(holder) +
           " (sleep); waiting until it lets go of it.\n";
}

/// A process outside the run holds the lock of its result, in each hiding, as root and as "nobody": where the run can
/// see it, by the numbers of the /proc at hand, it waits for it, naming it once, and writes its results once it lets
/// go; where /proc hides it (root's process from "nobody" under hidepid=2, any process outside a PID namespace with its
/// own /proc, or with no /proc at all), it fails at once before it connects, as a wait could last for ever.
TEST(Locks, AreWaitedForOnlyWhereTheRunCanSeeTheHolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make namespaces and to run as nobody";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql(std::string("CREATE TABLE IF NOT EXISTS ") + kMarkers + " (trial int)");
    const struct {
        const Hiding& hiding;
        bool holderAsNobody;
        bool asNobody;
        bool waits;
    } cases[] = {
        {kHidings[0], false, false, true},  {kHidings[0], true, true, true},  {kHidings[0], false, true, false},
        {kHidings[1], false, false, false}, {kHidings[1], true, true, false}, {kHidings[2], false, false, true},
        {kHidings[2], true, true, true},    {kHidings[2], false, true, true}, {kHidings[3], false, false, false},
        {kHidings[3], true, true, false},
    };
    int trial = 1000;
    for (const auto& [hiding, holderAsNobody, asNobody, waits] : cases) {
        SCOPED_TRACE(testing::Message() << hiding.what << ", a holder of " << (holderAsNobody ? "nobody's" : "root's")
                                        << (asNobody ? ", as nobody" : ""));
        Tool tool(PostgresDatabase() + PostgresLogin());
        if (asNobody)
            HandToUnprivileged(tool);
        const std::string path = tool.Path("r.xml");
        WriteFile(path, "kept");
        if (asNobody)
            GiveToUnprivilegedUser(tool.Path(""));
        std::unique_ptr<Child> holder = HoldTheLockOf(path, holderAsNobody);
        const pid_t holderPid = holder->Pid();
        Command command;
        command.argv =
            hiding.around + hiding.within + (asNobody ? hiding.asNobody : Texts{}) +
            RunOf(tool,
                  "INSERT INTO " + std::string(kMarkers) + " VALUES (" + std::to_string(++trial) + ") GO SELECT 1",
                  asNobody);
        const std::string out = tool.Path("out");
        const std::string err = tool.Path("err");
        Child run([&]() -> int {
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
            ::alarm(60);
            Exec(command);
        });
        if (waits) {
            EXPECT_TRUE(WaitUntil([&] { return ReadFile(err) == WaitLine(path, holderPid); }, 20'000)) << ReadFile(err);
            holder.reset();
            EXPECT_EQ(run.Wait(), 0) << ReadFile(out);
            EXPECT_EQ(ReadFile(err), WaitLine(path, holderPid));
            EXPECT_THAT(ReadFile(path), HasSubstr("<data>"));
        } else {
            EXPECT_EQ(run.Wait(), 4);
            EXPECT_THAT(ReadFile(out), AllOf(StartsWith("Checking arguments...FAILED - "),
                                             HasSubstr("' is locked by a process that this run cannot see")));
            EXPECT_EQ(ReadFile(path), "kept");
        }
        EXPECT_EQ(
            server.Sql("SELECT count(*) FROM " + std::string(kMarkers) + " WHERE trial = " + std::to_string(trial)),
            waits ? "1" : "0");
    }
}

/// A holder outside the run that never lets go is waited for as long as the file layer waits for a file that another
/// process holds (100 waits that grow from 50-100 ms to 500-1000 ms), and no longer: the open then fails with a line
/// that names the result and the holder, and leaves the file as it was. One that lets go meanwhile is waited for, and
/// the file is written. So for the user's own file, written in place, and for one with a second name, which the open
/// replaces and judges by its lock too: only once the holder lets go is its name given to a new file, and the second
/// name keeps what it held. The clock is a seam, so no real time passes.
TEST(Locks, AreWaitedForNoLongerThanAFileThatAnotherProcessHolds) {
    const TempDir folder;
    const std::string path = folder.Path("r.xml");
    const std::string second = folder.Path("second.xml");
    const struct {
        bool replaced;
        bool letsGo;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& [replaced, letsGo] : cases) {
        SCOPED_TRACE(testing::Message() << (replaced ? "a file with a second name, " : "the user's own file, ")
                                        << (letsGo ? "a holder that lets go" : "a holder that never lets go"));
        std::filesystem::remove(path);
        std::filesystem::remove(second);
        WriteFile(path, "kept");
        if (replaced)
            std::filesystem::create_hard_link(path, second);
        std::unique_ptr<Child> holder = HoldTheLockOf(path, false);
        const pid_t holderPid = holder->Pid();
        FakeClock clock;
        int pauses = 0;
        clock.DuringPausesOf(0, [&](uint32_t) {
            if (letsGo && ++pauses == 30)
                holder.reset();
        });
        testing::internal::CaptureStderr();
        const ZQERR::ErrorPtr error = ErrorOf([&] {
            ZQSTD::TargetFile file(std::wstring(path.begin(), path.end()));
            file.Get()->Write("new", 3);
            file.Finish();
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), WaitLine(path, holderPid));
        if (replaced) {
            EXPECT_EQ(ReadFile(second), "kept");
        }
        if (letsGo) {
            EXPECT_FALSE(error);
            EXPECT_EQ(ReadFile(path), "new");
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetId(), ZQSTD::ErrTimeout);
        const std::wstring message = error->GetMsg();
        EXPECT_THAT(std::string(message.begin(), message.end()),
                    HasSubstr("The result file '" + path + "' is still locked by process " + std::to_string(holderPid) +
                              " (sleep) after the longest wait"));
        EXPECT_GE(clock.SkippedMs(), 47'750u);
        EXPECT_LE(clock.SkippedMs(), 95'500u);
        EXPECT_EQ(ReadFile(path), "kept");
        EXPECT_EQ(std::filesystem::hard_link_count(path), replaced ? 2u : 1u);
    }
    std::filesystem::remove(second);
    // A console's interrupt, which sets the shutdown flag for good, cuts each pause of the wait to about 10 ms, as it
    // cuts the file layer's, and the tries run out within about a second of real time: in a process of its own.
    WriteFile(path, "kept");
    const std::unique_ptr<Child> holder = HoldTheLockOf(path, false);
    Child interrupted([&] {
        ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        ZQSTD_SetShutdownFlag();
        const auto start = std::chrono::steady_clock::now();
        const int code = CodeOf([&] { ZQSTD::TargetFile file(std::wstring(path.begin(), path.end())); });
        return code == ZQSTD::ErrTimeout && std::chrono::steady_clock::now() - start < std::chrono::seconds(5) ? 0 : 1;
    });
    EXPECT_EQ(interrupted.Wait(), 0);
    EXPECT_EQ(ReadFile(path), "kept");
}

}  // namespace
}  // namespace support

#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <system_error>
#include <thread>

#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/planted.h"

namespace support {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr uint32_t kNobody = 65534;
constexpr const char* kLastLine = "... executing batches OK\n";

/// What one trial of the table finds in place: the tool with its folder, folders that others may write, and a
/// root-only file and folder that a planted link may lead to.
struct Scene {
    /// The folders of the scene stay root's.
    explicit Scene(bool asNobody) : handed(asNobody && (HandToUnprivileged(tool), true)) {}

    Tool tool{PostgresDatabase() + PostgresLogin()};
    bool handed;
    Intruder intruder;
    std::string shared = SharedFolder(tool, "shared", 0777);
    std::string sticky = SharedFolder(tool, "sticky", 01777);
    std::string rootOnly = SharedFolder(tool, "root-only", 0700);
    /// What the run executes; a trial may give its own.
    std::string script = "SELECT 1 GO SELECT 2";
    /// A process of another user's that holds a lock for the trial, where one does.
    std::unique_ptr<Child> holder;

    std::string Path(const std::string& name) const { return tool.Path(name); }

    void LinkAsNobody(const std::string& target, const std::string& link) const {
        Child planter([&] {
            DropPrivileges();
            return ::symlink(target.c_str(), link.c_str());
        });
        if (planter.Wait() != 0)
            throw std::runtime_error("cannot plant " + link);
    }

    /// The one name beside `name`, as "t-Ab3xYz.log" beside "t.log", or "".
    std::string Beside(const std::string& folder, const std::string& stem) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string found = entry.path().filename();
            if (found.starts_with(stem + "-") && found.size() == stem.size() + 11)
                return entry.path();
        }
        return "";
    }
};

std::string Xml(const std::string& value) {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n<record>\n <field name=\"?column?\" "
           "value=\"" +
           value + "\" />\n</record>\n</data>";
}

struct Trial {
    const char* what;
    bool asNobody;
    /// Lays out the scene and gives the options of the run; the script selects 1, then 2.
    std::function<Texts(Scene&)> prepare;
    /// A shell line around the program, "$@" standing for it, or none.
    const char* shell;
    std::function<void(const Scene&, const RunResult&)> check;
};

/// A link of one's own at the name given with `option` leads to another user's link in `folder`, one that others may
/// write, and that link to a file of root's alone: the run fails, naming the other user's link, and the file stays.
Trial ThroughOwnLinkToAnothers(const char* what, const char* option, std::string Scene::*folder,
                               const std::string& extension) {
    return {what, false,
            [=](Scene& s) {
                s.LinkAsNobody(s.intruder.VictimPath(), s.*folder + "/mid" + extension);
                std::filesystem::create_symlink(s.*folder + "/mid" + extension, s.Path("my" + extension));
                return Texts{option, s.Path("my" + extension)};
            },
            nullptr,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_THAT(
                    r, FailedWith("The link '" + s.*folder + "/mid" + extension + "' of user 65534 is not followed"));
                EXPECT_TRUE(s.intruder.VictimIsUntouched());
            }};
}

/// "-logfile" at a name in the tool's folder where `plant` lays out what the log cannot use: standard error says so
/// once, with `reason`, the lines go to the console, and `check` looks at what was planted.
Trial UnusableLog(
    const char* what, const std::function<void(const std::string&)>& plant, const std::string& reason,
    const std::function<void(const std::string&)>& check = [](const std::string&) {}) {
    return {what, false,
            [=](Scene& s) {
                plant(s.Path("log"));
                return Texts{"-logfile", s.Path("log")};
            },
            nullptr,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_THAT(r, Succeeded());
                EXPECT_EQ(r.err, "The log file '" + s.Path("log") + "' is not written: " + reason +
                                     ". Its lines go to the console.\n");
                EXPECT_THAT(r.out, EndsWith(kLastLine));
                check(s.Path("log"));
            }};
}

/// A run of "$@" with ">>" after a line that must stay, and its log beside it, so that standard output holds only
/// what the run wrote through its descriptor.
constexpr const char* kAfterALine = R"(echo earlier > "$OUT" && "$@" >> "$OUT")";

/// True when no name numbered after `given` was made; removes any, as one in /dev would outlast the test.
bool NoNumberedNameBeside(const std::string& given) {
    bool none = true;
    for (const char* number : {"-1", "-2"}) {
        none = !Exists(given + number) && none;
        std::filesystem::remove(given + number);
    }
    return none;
}

/// What a run by kAfterALine with "-o" at `given`, a name that leads to its standard output, leaves: every result
/// written through the descriptor after what it held, and nothing made at a numbered name.
void CheckWrittenThroughStandardOutput(const Scene& s, const RunResult& r, const std::string& given) {
    EXPECT_THAT(r, Succeeded());
    EXPECT_EQ(ReadFile(s.Path("out")), "earlier\n" + Xml("1") + Xml("2"));
    EXPECT_TRUE(given.empty() || NoNumberedNameBeside(given));
    EXPECT_THAT(ReadFile(s.Path("run.log")), EndsWith(kLastLine));
}

/// "-o" at `given`, a name other than "/dev/stdout" that leads to standard output, or none when `shell` adds it.
Trial ThroughStandardOutput(const char* what, bool asNobody, const std::string& given,
                            const char* shell = kAfterALine) {
    return {what, asNobody,
            [=](Scene& s) {
                return Texts{"-logfile", s.Path("run.log")} + (given.empty() ? Texts{} : Texts{"-o", given});
            },
            shell, [=](const Scene& s, const RunResult& r) { CheckWrittenThroughStandardOutput(s, r, given); }};
}

/// "-o" at a name that leads to a descriptor that the caller did not pass, with the log beside it: the run fails at
/// the check of its arguments, before any batch, with a line that says why.
Trial AtADescriptorNotPassed(const char* what, const Texts& options, const char* shell, const std::string& failure) {
    return {what, false,
            [=](Scene& s) {
                return options + Texts{"-logfile", s.Path("run.log")};
            },
            shell,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_EQ(r.status, 4);
                EXPECT_EQ(ReadFile(s.Path("run.log")), "Checking arguments...FAILED - Error 1193/0x0 ('" + failure +
                                                           " was not open when the program started: only a descriptor "
                                                           "that the caller passed is written to') occured while "
                                                           "opening file '" +
                                                           options.back() + "'\n");
            }};
}

/// "-o" at a name that ends in '/', where `plant` lays out what the name leads to: a name that ends so names a
/// folder, and the run fails with `failure`, as the kernel's open would; nothing is made, and `check` looks at the
/// rest.
Trial EndingInASlash(const char* what, const std::function<std::string(Scene&)>& plant, const std::string& failure,
                     const std::function<void(const Scene&)>& check) {
    return {what, false,
            [=](Scene& s) {
                return Texts{"-o", plant(s)};
            },
            nullptr,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_THAT(r, FailedWith(failure));
                check(s);
            }};
}

/// Runs the script of the table on the trial's scene and checks what it left.
void Try(const Trial& trial) {
    SCOPED_TRACE(trial.what);
    Scene scene(trial.asNobody);
    const Texts options = trial.prepare(scene);
    Command command = scene.tool.CommandFor(scene.script, options);
    if (trial.shell)
        command.argv = Texts{"bash", "-c", trial.shell, "bash"} + command.argv;
    command.environment.push_back("OUT=" + scene.Path("out"));
    if (trial.asNobody)
        command = AsUnprivileged(scene.tool, command);
    trial.check(scene, RunBounded(command));
}

/// Every name that the program writes to, as root and as "nobody", with what others laid out on the way.
TEST(WrittenFiles, FollowOnlyTrustedLinksAndKeepTheUsersOwnFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to lay out the names of another user";
    const Trial trials[] = {
        ThroughOwnLinkToAnothers("-o through a link of one's own to a link of another user", "-o", &Scene::shared,
                                 ".xml"),
        {"-o in a folder that is a link of another user", false,
         [](Scene& s) {
             s.LinkAsNobody(s.rootOnly, s.shared + "/sub");
             return Texts{"-o", s.shared + "/sub/r.xml"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("The link '" + s.shared + "/sub' of user 65534 is not followed"));
             EXPECT_TRUE(std::filesystem::is_empty(s.rootOnly));
         }},
        ThroughOwnLinkToAnothers("-logfile through a link of one's own to a link of another user in /tmp-like folder",
                                 "-logfile", &Scene::sticky, ".log"),
        {"-o and a numbered name over files of one's own keep their mode and group", false,
         [](Scene& s) {
             WriteFile(s.Path("r.xml"), "an earlier and longer result");
             WriteFile(s.Path("r-1.xml"), "an earlier and longer result");
             ::chmod(s.Path("r.xml").c_str(), 0600);
             ::chown(s.Path("r-1.xml").c_str(), 0, kNobody);
             ::chmod(s.Path("r-1.xml").c_str(), 0640);
             return Texts{"-o", s.Path("r.xml")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(ReadFile(s.Path("r.xml")), Xml("1"));
             EXPECT_EQ(ReadFile(s.Path("r-1.xml")), Xml("2"));
             EXPECT_EQ(ModeOf(s.Path("r.xml")), 0600U);
             struct stat status {};
             ASSERT_EQ(::stat(s.Path("r-1.xml").c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 07777, 0640U);
             EXPECT_EQ(status.st_gid, kNobody);
         }},
        {"-o at a file prepared for nobody in a folder of root's", true,
         [](Scene& s) {
             const std::string reports = s.Path("reports");
             ::mkdir(reports.c_str(), 0755);
             ::chown(reports.c_str(), 0, 0);
             for (const char* name : {"/out.xml", "/out-1.xml"}) {
                 WriteFile(reports + name, "prepared");
                 ::chown((reports + name).c_str(), kNobody, kNobody);
             }
             return Texts{"-o", reports + "/out.xml"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(ReadFile(s.Path("reports/out.xml")), Xml("1"));
             EXPECT_EQ(ReadFile(s.Path("reports/out-1.xml")), Xml("2"));
         }},
        {"-o /dev/fd/3 on a pipe", false,
         [](Scene&) {
             return Texts{"-o", "/dev/fd/3"};
         },
         R"("$@" 3>&1 >/dev/null | cat > "$OUT")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(ReadFile(s.Path("out")), Xml("1") + Xml("2"));
         }},
        {"-o >(...) of bash, and -logfile >(...)", true, [](Scene&) { return Texts{}; },
         R"("$@" -o >(cat > "$OUT") -logfile >(cat > "$OUT.log"))",
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(r.out, "");
             // The readers may still be writing what they got.
             EXPECT_TRUE(WaitUntil([&] { return ReadFile(s.Path("out")) == Xml("1") + Xml("2"); }, 5000));
             EXPECT_TRUE(WaitUntil([&] { return ReadFile(s.Path("out.log")).ends_with(kLastLine); }, 5000));
         }},
        {"-o /dev/stdout appended to with >>", false,
         [](Scene&) {
             return Texts{"-o", "/dev/stdout"};
         },
         R"(echo earlier > "$OUT" && "$@" >> "$OUT")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_THAT(
                 ReadFile(s.Path("out")),
                 AllOf(StartsWith("earlier\nChecking arguments...OK\n"),
                       HasSubstr("Saving results...\n" + Xml("1") + "... saving results\n"),
                       HasSubstr("Saving results...\n" + Xml("2") + "... saving results\n"), EndsWith(kLastLine)));
             EXPECT_FALSE(Exists("/dev/stdout-1"));
         }},
        {"-o /dev/stdout written with > and no -logfile, as nobody", true,
         [](Scene&) {
             return Texts{"-o", "/dev/stdout"};
         },
         R"("$@" > "$OUT")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             const std::string out = ReadFile(s.Path("out"));
             EXPECT_EQ(out.find('\0'), std::string::npos);
             EXPECT_THAT(out, HasSubstr("Saving results...\n" + Xml("2") + "... saving results\n"));
         }},
        ThroughStandardOutput("-o /dev//stdout", false, "/dev//stdout"),
        ThroughStandardOutput("-o /dev/./stdout", false, "/dev/./stdout"),
        ThroughStandardOutput("-o /proc/thread-self/fd/1, as nobody", true, "/proc/thread-self/fd/1"),
        {"-o a link of one's own to /dev/stdout", false,
         [](Scene& s) {
             std::filesystem::create_symlink("/dev/stdout", s.Path("link"));
             return Texts{"-o", s.Path("link"), "-logfile", s.Path("run.log")};
         },
         kAfterALine,
         [](const Scene& s, const RunResult& r) { CheckWrittenThroughStandardOutput(s, r, s.Path("link")); }},
        ThroughStandardOutput("-o /proc/<the program's pid>/fd/1", false, "",
                              R"(echo earlier > "$OUT" && exec "$@" -o /proc/$$/fd/1 >> "$OUT")"),
        {"-o a descriptor of another process, the shell's, that leads to a file of one's own", false,
         [](Scene& s) {
             return Texts{"-logfile", s.Path("run.log")};
         },
         R"(echo earlier > "$OUT" && exec 4>> "$OUT" && "$@" -o /proc/$$/fd/4; exit $?)",
         [](const Scene& s, const RunResult& r) {
             EXPECT_EQ(r.status, 4);
             EXPECT_THAT(ReadFile(s.Path("run.log")), HasSubstr("/fd/4' is a descriptor of another process"));
             EXPECT_EQ(ReadFile(s.Path("out")), "earlier\n");
         }},
        AtADescriptorNotPassed("-o /dev/fd/3, the database socket once connected", {"-o", "/dev/fd/3"}, nullptr,
                               "Descriptor 3, which '/dev/fd/3' leads to,"),
        AtADescriptorNotPassed("-o /dev/fd/4, the log's", {"-o", "/dev/fd/4"}, nullptr,
                               "Descriptor 4, which '/dev/fd/4' leads to,"),
        AtADescriptorNotPassed("-o /dev/stdout, closed by the caller", {"-o", "/dev/stdout"}, R"("$@" >&-)",
                               "Descriptor 1, which '/dev/stdout' leads to,"),
        AtADescriptorNotPassed("-o /proc/thread-self/fd/3", {"-o", "/proc/thread-self/fd/3"}, nullptr,
                               "Descriptor 3, which '/proc/thread-self/fd/3' leads to,"),
        AtADescriptorNotPassed("-o /dev//fd/9, which the program does not have", {"-o", "/dev//fd/9"}, nullptr,
                               "Descriptor 9, which '/dev//fd/9' leads to,"),
        {"-logfile /dev/fd/3, not passed", false,
         [](Scene&) {
             return Texts{"-logfile", "/dev/fd/3"};
         },
         nullptr,
         [](const Scene&, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("Descriptor 3, which '/dev/fd/3' leads to, was not open when the program "
                                       "started"));
             EXPECT_THAT(r.out, Not(HasSubstr("Executing")));
         }},
        {"trace at /dev/fd/3, not passed", false,
         [](Scene&) {
             return Texts{"-tl", "1", "-tf", "/dev/fd/3"};
         },
         nullptr,
         [](const Scene&, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(r.err,
                       "The trace file '/dev/fd/3' cannot be written: descriptor 3, which it leads to, was not "
                       "open when the program started; there is no trace.\n");
         }},
        EndingInASlash(
            "-o a new name that ends in '/'", [](Scene& s) { return s.Path("new.xml/"); }, "No such file or directory",
            [](const Scene& s) {
                EXPECT_FALSE(Exists(s.Path("new.xml")));
                EXPECT_FALSE(Exists(s.Path("new.xml-1")));
            }),
        EndingInASlash(
            "-o a file of one's own with '/' after it",
            [](Scene& s) {
                WriteFile(s.Path("r.xml"), "kept");
                return s.Path("r.xml/");
            },
            "Not a directory", [](const Scene& s) { EXPECT_EQ(ReadFile(s.Path("r.xml")), "kept"); }),
        EndingInASlash(
            "-o a link of one's own whose target ends in '/'",
            [](Scene& s) {
                std::filesystem::create_symlink(s.Path("x/"), s.Path("r.xml"));
                return s.Path("r.xml");
            },
            "No such file or directory",
            [](const Scene& s) {
                EXPECT_TRUE(IsStillPlanted(s.Path("r.xml"), Planted::Link));
                EXPECT_FALSE(Exists(s.Path("x")));
            }),
        {"-o /dev/fd/1/ after a line of one's own", false,
         [](Scene& s) {
             return Texts{"-o", "/dev/fd/1/", "-logfile", s.Path("run.log")};
         },
         kAfterALine,
         [](const Scene& s, const RunResult& r) {
             EXPECT_EQ(r.status, 4);
             EXPECT_THAT(ReadFile(s.Path("run.log")), HasSubstr("(Not a directory)"));
             EXPECT_EQ(ReadFile(s.Path("out")), "earlier\n");
         }},
        {"-o with numbered names, when another user swaps the folder for a new one between the results", false,
         [](Scene& s) {
             const std::string out = s.shared + "/out";
             ::mkdir(out.c_str(), 0755);
             // The database server runs as nobody, and the batch between the results makes the swap.
             s.script = "SELECT 1 GO COPY (SELECT 1) TO PROGRAM 'mv " + out + " " + s.shared + "/moved && mkdir " +
                        out + "' GO SELECT 2";
             return Texts{"-o", out + "/r.xml"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(ReadFile(s.shared + "/moved/r.xml"), Xml("1"));
             EXPECT_EQ(ReadFile(s.shared + "/moved/r-2.xml"), Xml("2"));
             EXPECT_TRUE(!std::filesystem::is_directory(s.shared + "/out") ||
                         std::filesystem::is_empty(s.shared + "/out"));
         }},
        {"-logfile of one's own, appended across runs, keeps its mode", false,
         [](Scene& s) {
             WriteFile(s.Path("run.log"), "earlier\n");
             ::chmod(s.Path("run.log").c_str(), 0600);
             return Texts{"-logfile", s.Path("run.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_THAT(ReadFile(s.Path("run.log")), AllOf(StartsWith("earlier\nChecking"), EndsWith(kLastLine)));
             EXPECT_EQ(ModeOf(s.Path("run.log")), 0600U);
         }},
        UnusableLog(
            "-logfile at a folder", [](const std::string& log) { ::mkdir(log.c_str(), 0700); }, "it is a folder"),
        UnusableLog(
            "-logfile at a pipe of one's own that nobody reads",
            [](const std::string& log) { ::mkfifo(log.c_str(), 0600); }, "it is a named pipe that nobody reads",
            [](const std::string& log) { EXPECT_TRUE(IsStillPlanted(log, Planted::Fifo)); }),
        {"-logfile at a file of root's that nobody may not write", true,
         [](Scene& s) {
             WriteFile(s.sticky + "/root.log", "root's\n");
             return Texts{"-logfile", s.sticky + "/root.log"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_THAT(r.err, StartsWith("The log file '" + s.sticky +
                                           "/root.log' is not written: it is a file of user 0 that cannot be "
                                           "appended to (Permission denied)"));
             EXPECT_THAT(r.out, EndsWith(kLastLine));
             EXPECT_EQ(ReadFile(s.sticky + "/root.log"), "root's\n");
         }},
        {"trace at a link of another user in a shared folder", false,
         [](Scene& s) {
             s.LinkAsNobody(s.intruder.VictimPath(), s.sticky + "/t.log");
             return Texts{"-tl", "1", "-tf", s.sticky + "/t.log"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_TRUE(s.intruder.VictimIsUntouched());
             EXPECT_TRUE(IsStillPlanted(s.sticky + "/t.log", Planted::Link));
             const std::string beside = s.Beside(s.sticky, "t");
             EXPECT_THAT(beside.empty() ? "" : ReadFile(beside),
                         AllOf(HasSubstr("it is a link of user 65534 with mode 777"), HasSubstr("ZQUT: Info: OK")));
         }},
        {"trace through a link of one's own to a link of another user", false,
         [](Scene& s) {
             s.LinkAsNobody(s.intruder.VictimPath(), s.shared + "/mid.log");
             std::filesystem::create_symlink(s.shared + "/mid.log", s.Path("t.log"));
             return Texts{"-tl", "1", "-tf", s.Path("t.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_TRUE(s.intruder.VictimIsUntouched());
             const std::string beside = s.Beside(s.Path(""), "t");
             EXPECT_THAT(beside.empty() ? "" : ReadFile(beside),
                         AllOf(HasSubstr("it leads through the link '" + s.shared + "/mid.log' of user 65534"),
                               HasSubstr("ZQUT: Info: OK")));
         }},
        {"trace at a folder, as nobody", true,
         [](Scene& s) {
             ::mkdir(s.Path("t.log").c_str(), 0700);
             return Texts{"-tl", "1", "-tf", s.Path("t.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             const std::string beside = s.Beside(s.Path(""), "t");
             EXPECT_THAT(beside.empty() ? "" : ReadFile(beside),
                         AllOf(HasSubstr("it is a folder of user 0 with mode 700"), HasSubstr("ZQUT: Info: OK")));
         }},
        {"trace at root's link in a shared folder to where nobody may not write, as nobody", true,
         [](Scene& s) {
             std::filesystem::create_symlink(s.rootOnly + "/t.log", s.sticky + "/t.log");
             return Texts{"-tl", "1", "-tf", s.sticky + "/t.log"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_TRUE(std::filesystem::is_empty(s.rootOnly));
             const std::string beside = s.Beside(s.sticky, "t");
             const std::string told = "The trace file '" + s.sticky +
                                      "/t.log' was not written to: it is a link of user 0 with mode 777 and 1 "
                                      "name(s). It is left as it stands, and the trace goes to '" +
                                      beside + "'";
             EXPECT_EQ(r.err, told + ".\n");
             EXPECT_THAT(beside.empty() ? "" : ReadFile(beside), AllOf(HasSubstr(told), HasSubstr("ZQUT: Info: OK")));
         }},
        {"-o, -logfile and trace as nobody in its own folder", true,
         [](Scene& s) {
             WriteFile(s.Path("r.xml"), "an earlier and longer result");
             GiveToUnprivilegedUser(s.Path("r.xml"));
             return Texts{"-o", s.Path("r.xml"), "-logfile", s.Path("run.log"), "-tl", "1", "-tf", s.Path("t.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, Succeeded());
             EXPECT_EQ(ReadFile(s.Path("r.xml")), Xml("1"));
             EXPECT_EQ(ReadFile(s.Path("r-1.xml")), Xml("2"));
             EXPECT_THAT(ReadFile(s.Path("run.log")), EndsWith(kLastLine));
             EXPECT_THAT(ReadFile(s.Path("t.log")), HasSubstr("ZQUT: Info: OK"));
         }},
    };
    for (const Trial& trial : trials)
        Try(trial);
}

/// A second name of root's link to `target`, made as `name` in "nbhome", a folder that "nobody" owns: root may
/// make it whatever fs.protected_hardlinks says, as that user may where it is 0. Its path.
std::string SecondNameOfRootsLink(Scene& s, const std::string& target, const std::string& name) {
    const std::string home = SharedFolder(s.tool, "nbhome", 0755);
    ::chown(home.c_str(), kNobody, kNobody);
    std::filesystem::create_symlink(target, s.rootOnly + "/link");
    // The link itself, not what it leads to: root's, with two names.
    if (::linkat(AT_FDCWD, (s.rootOnly + "/link").c_str(), AT_FDCWD, (home + "/" + name).c_str(), 0) != 0)
        throw std::system_error(errno, std::generic_category(), "a second name of " + s.rootOnly + "/link");
    return home + "/" + name;
}

/// `options` and a second name of root's link to the victim: the link is not followed, the victim stays, and
/// `check` looks at the name and what the run said.
Trial AtASecondNameOfRootsLink(const char* what, const Texts& options, const std::string& name,
                               const std::function<void(const Scene&, const RunResult&, const std::string&)>& check) {
    return {what, false,
            [=](Scene& s) { return options + Texts{SecondNameOfRootsLink(s, s.intruder.VictimPath(), name)}; }, nullptr,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_THAT(r, Succeeded());
                EXPECT_TRUE(s.intruder.VictimIsUntouched());
                check(s, r, s.Path("nbhome/" + name));
            }};
}

/// A second name of root's link, which the owner of a folder made there, is not followed as root's: the name is
/// written as a new file, and the run stops at a folder of its path. For "-o", "-logfile" and the trace.
TEST(WrittenFiles, FollowNoSecondNameOfALinkInAFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link of root's a second name in a folder of another user";
    const Trial trials[] = {
        AtASecondNameOfRootsLink("-o", {"-o"}, "out.xml",
                                 [](const Scene&, const RunResult&, const std::string& path) {
                                     EXPECT_EQ(IsRegularFile(path) ? ReadFile(path) : "", Xml("1"));
                                 }),
        {"-o in a folder that is such a name", false,
         [&](Scene& s) {
             const std::string folder = SharedFolder(s.tool, "root-only/reports", 0700);
             return Texts{"-o", SecondNameOfRootsLink(s, folder, "reports") + "/r.xml"};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("The link '" + s.Path("nbhome/reports") + "' of user 0 is not followed"));
             EXPECT_TRUE(std::filesystem::is_empty(s.Path("root-only/reports")));
         }},
        AtASecondNameOfRootsLink("-logfile", {"-logfile"}, "run.log",
                                 [](const Scene&, const RunResult& r, const std::string& path) {
                                     EXPECT_TRUE(IsStillPlanted(path, Planted::Link));
                                     EXPECT_EQ(r.err, "The log file '" + path +
                                                          "' is not written: it is a link of user 0, which is not "
                                                          "followed. Its lines go to the console.\n");
                                     EXPECT_THAT(r.out, EndsWith(kLastLine));
                                 }),
        AtASecondNameOfRootsLink("trace", {"-tl", "1", "-tf"}, "t.log",
                                 [](const Scene& s, const RunResult&, const std::string& path) {
                                     EXPECT_TRUE(IsStillPlanted(path, Planted::Link));
                                     const std::string beside = s.Beside(s.Path("nbhome"), "t");
                                     EXPECT_THAT(beside.empty() ? "" : ReadFile(beside),
                                                 AllOf(HasSubstr("it is a link of user 0 with mode 777 and 2 name(s)"),
                                                       HasSubstr("ZQUT: Info: OK")));
                                 }),
    };
    for (const Trial& trial : trials)
        Try(trial);
}

/// A log that was taking the lines and then refuses them is told once, with its name and the reason; the lines go
/// to the console.
TEST(WrittenFiles, ALogThatStopsTakingLinesIsToldOnce) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const RunResult result = RunBounded(tool.CommandFor("SELECT 1 GO SELECT 2", {"-logfile", "/dev/full"}));
    EXPECT_THAT(result, Succeeded());
    EXPECT_THAT(result.err, AllOf(StartsWith("The log file '/dev/full' stopped taking lines: No space left on device. "
                                             "The lines it does not take go to the console.\nChecking arguments"),
                                  EndsWith(kLastLine)));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\''), 2);
}

/// A run that asked for a trace and has no place for one says so on standard error, with the reason.
TEST(WrittenFiles, ARunWithNoPlaceForItsTraceSaysSo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant a link of another user";
    const Scene scene(false);
    scene.LinkAsNobody(scene.rootOnly, scene.shared + "/sub");
    const std::pair<std::string, std::string> cases[] = {
        {scene.Path("missing/t.log"), "cannot be written (No such file or directory)"},
        {scene.shared + "/sub/t.log", "cannot be written: it leads through the link '" + scene.shared +
                                          "/sub' of user 65534, which is not followed"},
        {scene.rootOnly + "/", "cannot be written: a name that ends in '/' names a folder, not a file"},
    };
    for (const auto& [trace, reason] : cases) {
        SCOPED_TRACE(trace);
        const RunResult result = RunBounded(scene.tool.CommandFor("SELECT 1", {"-tl", "1", "-tf", trace}));
        EXPECT_THAT(result, Succeeded());
        EXPECT_EQ(result.err, "The trace file '" + trace + "' " + reason + "; there is no trace.\n");
        EXPECT_TRUE(std::filesystem::is_empty(scene.rootOnly));
    }
}

/// A file of "nobody"'s that holds "kept", with `mode`: 0444 as "nobody" leaves it with `chmod a-w`.
std::string FileOfNobody(const std::string& path, mode_t mode) {
    WriteFile(path, "kept");
    if (::chown(path.c_str(), kNobody, kNobody) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    return path;
}

/// The user's own file "out", which the run is not to empty.
std::string KeptAtOut(Scene& s) {
    WriteFile(s.Path("out"), "kept");
    return s.Path("out");
}

/// The line of a run whose result is locked by a process that started it, as "flock" around the run does.
constexpr const char* kLockedByTheCaller =
    "(flock), which is this run or started it and lets go only after the run ends; lock another file, not the result";

/// What "-o" names, that cannot be written and is known to be so before the first batch: the run fails at the check
/// of its arguments, with a line that names it, before it connects, so that the first batch, which would insert a
/// marker, never runs, and a file found there keeps what it held. The check tries the name as the writer opens it:
/// "nobody"'s own file without write rights, and root's file in a sticky folder, which "nobody" may not replace; nor
/// does root replace "nobody"'s file there, be it locked or unreadable, as anyone could have laid it out.
TEST(WrittenFiles, ThatCannotBeWrittenAreRefusedBeforeAnyBatch) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user against a folder of root's";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS early_marker (trial int)");
    struct Refusal {
        const char* what;
        bool asNobody;
        std::function<std::string(Scene&)> given;
        const char* shell;
        std::string failure;
    };
    const Refusal refusals[] = {
        {"a descriptor passed open for reading", false,
         [](Scene& s) {
             WriteFile(s.Path("out"), "kept");
             return "/dev/fd/5";
         },
         R"("$@" 5< "$OUT")", "Descriptor 5, which '/dev/fd/5' leads to, is open for reading only"},
        {"a descriptor passed open on a folder", false,
         [](Scene& s) {
             ::mkdir(s.Path("out").c_str(), 0700);
             return "/dev/fd/5";
         },
         R"("$@" 5< "$OUT")", "Descriptor 5, which '/dev/fd/5' leads to, is open on a folder"},
        {"a name in the folder of a descriptor that was not passed", false, [](Scene&) { return "/dev/fd/3/r.xml"; },
         nullptr, "was not open when the program started"},
        {"a name in a missing folder", false, [](Scene& s) { return s.Path("nosuch/r.xml"); }, nullptr,
         "No such file or directory"},
        {"a folder", false, [](Scene& s) { return s.rootOnly; }, nullptr, "File exists"},
        {"a name in a folder of root's, as nobody", true,
         [](Scene& s) { return SharedFolder(s.tool, "roots", 0755) + "/r.xml"; }, nullptr, "Permission denied"},
        {"a file of one's own without write rights in one's own folder, as nobody", true,
         [](Scene& s) { return FileOfNobody(s.Path("r.xml"), 0444); }, nullptr, "Permission denied"},
        {"a file of one's own without write rights in a folder of root's, as nobody", true,
         [](Scene& s) { return FileOfNobody(SharedFolder(s.tool, "roots", 0755) + "/r.xml", 0444); }, nullptr,
         "Permission denied"},
        {"root's file in a folder that everyone may write, with the sticky bit, as nobody", true,
         [](Scene& s) {
             WriteFile(s.sticky + "/r.xml", "kept");
             return s.sticky + "/r.xml";
         },
         nullptr, "Permission denied"},
        {"nobody's file in a folder that everyone may write, with the sticky bit, as root", false,
         [](Scene& s) { return FileOfNobody(s.sticky + "/r.xml", 0644); }, nullptr, "Permission denied"},
        {"nobody's file in a folder that everyone may write, with the sticky bit, locked by nobody, as root", false,
         [](Scene& s) {
             const std::string file = FileOfNobody(s.sticky + "/r.xml", 0644);
             s.holder = HoldTheLockOf(file, true);
             return file;
         },
         nullptr, "Permission denied"},
        {"nobody's file that nobody may read in a folder that everyone may write, with the sticky bit, as root", false,
         [](Scene& s) { return FileOfNobody(s.sticky + "/r.xml", 0); }, nullptr, "Permission denied"},
        {"the result, locked by flock around the run", false, KeptAtOut, R"(flock "$OUT" "$@")", kLockedByTheCaller},
        {"the result, locked by flock -o around the run", false, KeptAtOut, R"(flock -o "$OUT" "$@")",
         kLockedByTheCaller},
    };
    int trial = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        ++trial;
        Scene scene(refusal.asNobody);
        const std::string given = refusal.given(scene);
        Command command = scene.tool.CommandFor(
            "INSERT INTO early_marker VALUES (" + std::to_string(trial) + ") GO SELECT 1", {"-o", given});
        if (refusal.shell)
            command.argv = Texts{"bash", "-c", refusal.shell, "bash"} + command.argv;
        command.environment.push_back("OUT=" + scene.Path("out"));
        if (refusal.asNobody)
            command = AsUnprivileged(scene.tool, command);
        const RunResult result = RunBounded(command);
        EXPECT_THAT(result, FailedWith(refusal.failure));
        EXPECT_THAT(result.out, StartsWith("Checking arguments...FAILED - "));
        EXPECT_THAT(result.out, HasSubstr("'" + given + "'"));
        EXPECT_EQ(server.Sql("SELECT count(*) FROM early_marker WHERE trial = " + std::to_string(trial)), "0");
        if (IsRegularFile(given)) {
            EXPECT_EQ(ReadFile(given), "kept");
        }
    }
}

/// In a folder that everyone may write, with the sticky bit, root still rewrites its own file in place, and replaces
/// what the folder's owner left there, as the kernel's protected_regular lets it: only another user's file is left.
TEST(WrittenFiles, RootWritesItsOwnAndTheFolderOwnersFilesInAStickyFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, with a file of another user";
    const Scene scene(false);
    const std::string own = scene.sticky + "/r.xml";
    WriteFile(own, "earlier");
    struct stat before {};
    ASSERT_EQ(::stat(own.c_str(), &before), 0);
    EXPECT_THAT(RunBounded(scene.tool.CommandFor("SELECT 1", {"-o", own})), Succeeded());
    struct stat after {};
    ASSERT_EQ(::stat(own.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(own), Xml("1"));

    const std::string folder = SharedFolder(scene.tool, "nobodys", 01777);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    const std::string owners = FileOfNobody(folder + "/r.xml", 0644);
    EXPECT_THAT(RunBounded(scene.tool.CommandFor("SELECT 1", {"-o", owners})), Succeeded());
    ASSERT_EQ(::stat(owners.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0U);
    EXPECT_EQ(ReadFile(owners), Xml("1"));
}

/// The progress lines go to `r-1.xml`, which the second result of the run is numbered: the first result is whole,
/// and the run fails when the second comes, before it opens the file, which keeps the lines and ends with why.
void ExpectTheLinesKeptAtTheSecondResult(const Scene& s, const RunResult& r, const std::string& lines) {
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(ReadFile(s.Path("r.xml")), Xml("1"));
    EXPECT_THAT(ReadFile(s.Path("r-1.xml")),
                AllOf(StartsWith("Checking arguments...OK\n"), Not(HasSubstr("<?xml")),
                      EndsWith("Saving results...\nFAILED - 1187 ('The result file '" + s.Path("r-1.xml") + "' is " +
                               lines + ": a result is never written into it')\n")));
}

/// Without a log, standard output that the caller put on the file at -o, by `shell`, over `earlier`: refused at the
/// check of the arguments, the file holding what it held, and standard error the line that says why.
Trial StandardOutputOnTheResult(const char* what, const char* shell, std::string earlier) {
    return {what, false,
            [=](Scene& s) {
                if (!earlier.empty())
                    WriteFile(s.Path("out"), earlier);
                return Texts{"-o", s.Path("out")};
            },
            shell,
            [=](const Scene& s, const RunResult& r) {
                EXPECT_EQ(r.status, 4);
                EXPECT_EQ(ReadFile(s.Path("out")), earlier);
                EXPECT_THAT(r.err, AllOf(StartsWith("Checking arguments...FAILED - "),
                                         HasSubstr("The result file '" + s.Path("out") +
                                                   "' and standard output are one file")));
            }};
}

/// A log that would land in the script or in the result, by whatever name, is refused at the check of the arguments:
/// nothing is written into either, and the lines go to the console, to standard error where standard output is on
/// such a file too. A numbered result that would land in the log is refused when it comes, and the log keeps its
/// lines; so is a result at the trace's file. A trace at the result's file goes beside it. Devices are no such file.
TEST(WrittenFiles, ALogIsNeverWrittenIntoTheScriptOrTheResult) {
    const Trial trials[] = {
        {"-logfile named as -o, where nothing is yet", false,
         [](Scene& s) {
             return Texts{"-o", s.Path("r.xml"), "-logfile", s.Path("r.xml")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("The result file '" + s.Path("r.xml") + "' and the log file '" +
                                       s.Path("r.xml") + "' are one file: a result file holds its document alone"));
             EXPECT_FALSE(Exists(s.Path("r.xml")));
         }},
        {"-logfile through a link of one's own to the file at -o", false,
         [](Scene& s) {
             WriteFile(s.Path("r.xml"), "an earlier result");
             ::mkdir(s.Path("sub").c_str(), 0700);
             std::filesystem::create_symlink(s.Path("r.xml"), s.Path("run.log"));
             return Texts{"-o", s.Path("sub/../r.xml"), "-logfile", s.Path("run.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("' are one file: a result file holds its document alone"));
             EXPECT_EQ(ReadFile(s.Path("r.xml")), "an earlier result");
         }},
        {"-logfile at a second name of the script", false,
         [](Scene& s) {
             WriteFile(s.Path("script.sql"), s.script);
             ::link(s.Path("script.sql").c_str(), s.Path("run.log").c_str());
             return Texts{"-logfile", s.Path("run.log")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r,
                         FailedWith("The log file '" + s.Path("run.log") + "' and the script '" + s.Path("script.sql") +
                                    "' are one file: nothing is ever written into the script"));
             EXPECT_EQ(ReadFile(s.Path("script.sql")), s.script);
         }},
        {"-logfile /dev/stdout, which the caller put on the file at -o", false,
         [](Scene& s) {
             return Texts{"-o", s.Path("out"), "-logfile", "/dev/stdout"};
         },
         R"("$@" > "$OUT")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_EQ(r.status, 4);
             EXPECT_EQ(ReadFile(s.Path("out")), "");
             EXPECT_THAT(r.err, AllOf(StartsWith("Checking arguments...FAILED - "),
                                      HasSubstr("The result file '" + s.Path("out") +
                                                "' and the log file '/dev/stdout' are one file")));
         }},
        StandardOutputOnTheResult("no -logfile, and standard output put on the file at -o", R"("$@" > "$OUT")", ""),
        StandardOutputOnTheResult("no -logfile, and standard output appended to the file at -o", R"("$@" >> "$OUT")",
                                  "earlier\n"),
        {"no -logfile, and -o through standard output put on a file", false,
         [](Scene&) {
             return Texts{"-o", "/dev/stdout"};
         },
         R"("$@" > "$OUT")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_EQ(r.status, 0);
             EXPECT_THAT(ReadFile(s.Path("out")), AllOf(HasSubstr("Checking arguments...OK"),
                                                        HasSubstr("<field name=\"?column?\" value=\"1\" />")));
         }},
        {"-logfile at the numbered name of the second result, refused when that result comes", false,
         [](Scene& s) {
             return Texts{"-o", s.Path("r.xml"), "-logfile", s.Path("r-1.xml")};
         },
         nullptr,
         [](const Scene& s, const RunResult& r) {
             ExpectTheLinesKeptAtTheSecondResult(s, r, "the log file '" + s.Path("r-1.xml") + "'");
         }},
        {"no -logfile, and standard output put on the numbered name of the second result, which the shell made", false,
         [](Scene& s) {
             return Texts{"-o", s.Path("r.xml")};
         },
         R"(exec "$@" > "${OUT%/*}/r-1.xml")",
         [](const Scene& s, const RunResult& r) {
             EXPECT_EQ(r.status, 4);
             EXPECT_EQ(r.err, "Checking arguments...FAILED - 1187 ('The result file '" + s.Path("r-1.xml") +
                                  "' and standard output are one file: a result file holds its document alone')\n");
             EXPECT_FALSE(Exists(s.Path("r.xml")));
             EXPECT_EQ(ReadFile(s.Path("r-1.xml")), "");
         }},
        {"-o at the file that the trace goes to, where the trace goes beside it", false,
         [](Scene& s) { return Texts{"-o", s.Path("t.xml"), "-tl", "1", "-tf", s.Path("t.xml")}; }, nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("The result file '" + s.Path("t.xml") + "' and the trace file '" +
                                       s.Path("t.xml") + "' are one file: a result file holds its document alone"));
             EXPECT_FALSE(Exists(s.Path("t.xml")));
             const std::string beside = s.Beside(s.Path(""), "t");
             ASSERT_NE(beside, "");
             EXPECT_THAT(ReadFile(beside), AllOf(HasSubstr("Trace Log File"), Not(HasSubstr("<?xml"))));
         }},
        {"-tf at the numbered name of the second result, refused when that result comes", false,
         [](Scene& s) { return Texts{"-o", s.Path("r.xml"), "-tl", "1", "-tf", s.Path("r-1.xml")}; }, nullptr,
         [](const Scene& s, const RunResult& r) {
             EXPECT_THAT(r, FailedWith("The result file '" + s.Path("r-1.xml") +
                                       "' is the trace file: a result is never written into it"));
             EXPECT_EQ(ReadFile(s.Path("r.xml")), Xml("1"));
             EXPECT_THAT(ReadFile(s.Path("r-1.xml")), AllOf(HasSubstr("Trace Log File"), Not(HasSubstr("<?xml"))));
         }},
        {"-logfile and -o at /dev/null", false,
         [](Scene&) {
             return Texts{"-o", "/dev/null", "-logfile", "/dev/null"};
         },
         nullptr, [](const Scene&, const RunResult& r) { EXPECT_THAT(r, Succeeded()); }},
    };
    for (const Trial& trial : trials)
        Try(trial);
}

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

/// What a log holds once the run has gone well, after `earlier`, with any other output's lines among its own.
testing::Matcher<std::string> WholeLog(const std::string& earlier) {
    return AllOf(StartsWith(earlier), HasSubstr(earlier + "Checking arguments...OK\n"),
                 HasSubstr("\nInitializing basic libraries...OK\n"), EndsWith(kLastLine), Not(HasSubstr("FAILED")),
                 Not(HasSubstr(std::string(1, '\0'))));
}

/// What a file that the progress lines go to holds where the trace shares it: the lines after what it held, and no
/// trace, which goes beside it.
testing::Matcher<std::string> LinesWithoutTrace(const std::string& earlier) {
    return AllOf(StartsWith(earlier), HasSubstr("Checking arguments...OK\n"), EndsWith(kLastLine),
                 Not(HasSubstr("Trace Log File")), Not(HasSubstr("ZQUT: Info: OK")));
}

/// Two outputs of one run that reach one file, by the open files that reach it: `>`, `>>`, `1<>`, `2>&1`, /dev/fd/N,
/// a second name, a link of one's own. They run only where neither can write over or cut the other: one open file,
/// or each appends. Else the run is refused at the check of its arguments, 1187, before it connects, so the marker
/// that its first batch inserts is never there; the file keeps what it held, and holds no document, no trace and no
/// line but the refusal. A result shares its file only with standard output's own open file, among the progress lines.
TEST(WrittenFiles, NoTwoOutputsOfARunMeet) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS pairing_marker (trial int)");
    struct Pairing {
        const char* what;
        bool asNobody;
        std::function<Texts(Scene&)> options;
        /// A shell line around the program, "$@" standing for it, $OUT for the file "out" beside the script.
        const char* shell;
        /// What the failure line says; none for a run that goes on.
        std::function<std::string(const Scene&)> refusal;
        /// What "out" held before the run.
        std::string earlier = {};
        /// What "out" holds after a run that went on.
        std::function<testing::Matcher<std::string>(const std::string& earlier)> whole = nullptr;
    };
    const auto out = [](const Scene& s) { return s.Path("out"); };
    const auto script = [](const Scene& s) { return s.Path("script.sql"); };
    // Options that name no file of the scene.
    const auto given = [](Texts options) { return [=](Scene&) { return options; }; };
    const auto traceAtOut = [=](Texts more) {
        return [=](Scene& s) { return Texts{"-tl", "1", "-tf", out(s)} + more; };
    };
    const auto logAtOut = [=](Texts more) { return [=](Scene& s) { return Texts{"-logfile", out(s)} + more; }; };
    const auto told = [](std::string line) { return [=](const Scene&) { return line; }; };
    const auto oneFile = [=](std::string first, std::string second, std::string why) {
        return [=](const Scene& s) {
            // OUT and SCRIPT stand for the paths of the scene.
            const auto named = [&](std::string text) {
                for (const auto& [word, path] : {std::pair{"OUT", out(s)}, {"SCRIPT", script(s)}}) {
                    if (const size_t at = text.find(word); at != std::string::npos)
                        text.replace(at, std::string_view(word).size(), path);
                }
                return text;
            };
            return named(first) + " and " + named(second) + " are one file: " + why;
        };
    };
    const std::string noAppend = " does not append (>>), and would write over what the other wrote there";
    const std::string document = "a result file holds its document alone";
    const std::string kept = "earlier\n";
    const Pairing pairings[] = {
        // A result.
        {"-o a descriptor on the file that standard output is put on", false, given(Texts{"-o", "/dev/fd/5"}),
         R"("$@" 5> "$OUT" > "$OUT")",
         told("The result file '/dev/fd/5' and standard output are one file: " + document)},
        {"-o a descriptor appending to the file that standard output appends to", false,
         given(Texts{"-o", "/dev/fd/5"}), R"("$@" 5>> "$OUT" >> "$OUT")",
         told("The result file '/dev/fd/5' and standard output are one file: " + document), kept},
        {"-o /proc/self/fd/5 on the file that standard output is put on", false, given(Texts{"-o", "/proc/self/fd/5"}),
         R"("$@" 5> "$OUT" > "$OUT")", told("The result file '/proc/self/fd/5' and standard output are one file")},
        {"-o and -logfile /dev/stderr, standard error put on a file", false,
         given(Texts{"-o", "/dev/stderr", "-logfile", "/dev/stderr"}), R"("$@" 2> "$OUT")",
         told("The result file '/dev/stderr' and the log file '/dev/stderr' are one file: " + document)},
        {"-o at the file that standard error appends to", false,
         [=](Scene& s) {
             return Texts{"-o", out(s), "-logfile", s.Path("run.log")};
         },
         R"("$@" 2>> "$OUT")", oneFile("The result file 'OUT'", "standard error", document), kept},
        {"-o and -logfile two descriptors on one file, as nobody", true,
         given(Texts{"-o", "/dev/fd/5", "-logfile", "/dev/fd/6"}), R"("$@" 5> "$OUT" 6>> "$OUT")",
         told("The result file '/dev/fd/5' and the log file '/dev/fd/6' are one file")},
        {"-o a second name of the script", false,
         [=](Scene& s) {
             WriteFile(script(s), s.script);
             ::link(script(s).c_str(), out(s).c_str());
             return Texts{"-o", out(s)};
         },
         nullptr, oneFile("The result file 'OUT'", "the script 'SCRIPT'", "nothing is ever written into the script")},
        {"-o a link of one's own to the script", false,
         [=](Scene& s) {
             std::filesystem::create_symlink(script(s), out(s));
             return Texts{"-o", out(s)};
         },
         nullptr, oneFile("The result file 'OUT'", "the script 'SCRIPT'", "nothing")},
        {"-o with a log, and standard output put on the result", false,
         [=](Scene& s) {
             return Texts{"-o", out(s), "-logfile", s.Path("run.log")};
         },
         R"("$@" > "$OUT")", oneFile("The result file 'OUT'", "standard output", document)},
        // The trace.
        {"-tf at the script", false,
         [=](Scene& s) { return Texts{"-o", s.Path("r.xml"), "-tl", "1", "-tf", script(s)}; }, nullptr,
         oneFile("The trace file 'SCRIPT'", "the script 'SCRIPT'", "nothing")},
        {"-tf where standard output is put", false, traceAtOut({}), R"("$@" > "$OUT")",
         oneFile("The trace file 'OUT'", "standard output", "standard output" + noAppend)},
        {"-tf where standard output is put, as nobody", true, traceAtOut({}), R"("$@" > "$OUT")",
         oneFile("The trace file 'OUT'", "standard output", "standard output" + noAppend)},
        {"-tf where standard output reads and writes from the start", false, traceAtOut({}), R"("$@" 1<> "$OUT")",
         oneFile("The trace file 'OUT'", "standard output", "standard output" + noAppend)},
        {"-tf where standard error is put", false, traceAtOut({}), R"("$@" 2> "$OUT")",
         oneFile("The trace file 'OUT'", "standard error", "standard error" + noAppend)},
        {"-tf at a second name of where standard error is put", false,
         [=](Scene& s) {
             return Texts{"-tl", "1", "-tf", s.Path("second")};
         },
         R"(: > "$OUT" && ln "$OUT" "${OUT%/*}/second" && "$@" 2> "$OUT")",
         [=](const Scene& s) { return "The trace file '" + s.Path("second") + "' and standard error are one file"; }},
        {"-tf where standard output and standard error append", false, traceAtOut({}), R"("$@" >> "$OUT" 2>&1)",
         nullptr, kept, LinesWithoutTrace},
        {"-tf /dev/stdout, standard output put on a file",
         false,
         given(Texts{"-tl", "1", "-tf", "/dev/stdout"}),
         R"("$@" > "$OUT")",
         nullptr,
         {},
         LinesWithoutTrace},
        // The log.
        {"-logfile where standard output is put", false, logAtOut({}), R"("$@" > "$OUT")",
         oneFile("The log file 'OUT'", "standard output", "standard output" + noAppend)},
        {"-logfile through a link of one's own where standard output reads and writes from the start", false,
         [](Scene& s) {
             std::filesystem::create_symlink(s.Path("out"), s.Path("link.log"));
             return Texts{"-logfile", s.Path("link.log")};
         },
         R"("$@" 1<> "$OUT")",
         [](const Scene& s) { return "The log file '" + s.Path("link.log") + "' and standard output are one file"; },
         kept},
        {"-logfile where standard error is put", false, logAtOut({}), R"("$@" 2> "$OUT")",
         oneFile("The log file 'OUT'", "standard error", "standard error" + noAppend)},
        {"-logfile a descriptor that does not append, and -tf at its file", false,
         [=](Scene& s) { return Texts{"-logfile", "/dev/fd/5", "-tl", "1", "-tf", out(s)}; }, R"("$@" 5> "$OUT")",
         oneFile("The log file '/dev/fd/5'", "the trace file 'OUT'", "the log file '/dev/fd/5'" + noAppend)},
        {"-logfile and -tf at one file",
         false,
         logAtOut({"-tl", "1", "-tf", "OUT"}),
         nullptr,
         nullptr,
         {},
         LinesWithoutTrace},
        {"-logfile where standard error appends, as nobody", true, logAtOut({}), R"("$@" 2>> "$OUT")", nullptr, kept,
         WholeLog},
        {"-logfile where standard output appends", false, logAtOut({}), R"("$@" >> "$OUT")", nullptr, kept, WholeLog},
        {"-logfile a descriptor that appends, where standard error appends", false,
         given(Texts{"-logfile", "/dev/fd/5"}), R"("$@" 5>> "$OUT" 2>> "$OUT")", nullptr, kept, WholeLog},
        // Standard output and standard error.
        {"standard output appended to the script", false,
         [=](Scene& s) {
             return Texts{"-o", s.Path("r.xml")};
         },
         R"("$@" >> "${OUT%/*}/script.sql")", oneFile("Standard output", "the script 'SCRIPT'", "nothing")},
        {"standard output and standard error put on one file twice", false, given(Texts{"-o", "/dev/null"}),
         R"("$@" > "$OUT" 2> "$OUT")",
         told("Standard output and standard error are one file: standard output" + noAppend)},
        {"-o /dev/stdout put on a file", false, given(Texts{"-o", "/dev/stdout"}), R"("$@" > "$OUT")", nullptr},
        {"-o a duplicate of standard output put on a file", false, given(Texts{"-o", "/dev/fd/5"}),
         R"("$@" > "$OUT" 5>&1)", nullptr},
        {"-o /dev/fd/1 with standard error put there too", false, given(Texts{"-o", "/dev/fd/1"}),
         R"("$@" > "$OUT" 2>&1)", nullptr},
        {"-o a file and -logfile /dev/stderr", false,
         [](Scene& s) {
             return Texts{"-o", s.Path("r.xml"), "-logfile", "/dev/stderr"};
         },
         nullptr, nullptr},
    };
    int trial = 0;
    for (const Pairing& pairing : pairings) {
        SCOPED_TRACE(pairing.what);
        const std::string marker = std::to_string(++trial);
        Scene scene(pairing.asNobody);
        scene.script = "INSERT INTO pairing_marker VALUES (" + marker + ") GO SELECT 1";
        if (!pairing.earlier.empty()) {
            WriteFile(out(scene), pairing.earlier);
            if (pairing.asNobody)
                GiveToUnprivilegedUser(out(scene));
        }
        Texts options = pairing.options(scene);
        std::replace(options.begin(), options.end(), std::string("OUT"), out(scene));
        Command command = scene.tool.CommandFor(scene.script, options);
        if (pairing.shell)
            command.argv = Texts{"bash", "-c", pairing.shell, "bash"} + command.argv;
        command.environment.push_back("OUT=" + out(scene));
        if (pairing.asNobody)
            command = AsUnprivileged(scene.tool, command);
        const RunResult result = RunBounded(command);
        const std::string inOut = Exists(out(scene)) ? ReadFile(out(scene)) : "";
        const std::string counted = server.Sql("SELECT count(*) FROM pairing_marker WHERE trial = " + marker);
        EXPECT_EQ(ReadFile(script(scene)), scene.script);
        if (!pairing.refusal) {
            EXPECT_THAT(result, Succeeded());
            EXPECT_EQ(counted, "1");
            if (pairing.whole) {
                EXPECT_THAT(inOut, pairing.whole(pairing.earlier));
            }
            continue;
        }
        EXPECT_EQ(result.status, 4);
        const std::string log = Exists(scene.Path("run.log")) ? ReadFile(scene.Path("run.log")) : "";
        EXPECT_THAT(result.out + result.err + inOut + log,
                    HasSubstr("Checking arguments...FAILED - 1187 ('" + pairing.refusal(scene)));
        EXPECT_EQ(counted, "0");
        EXPECT_THAT(inOut, AllOf(StartsWith(pairing.earlier), Not(HasSubstr("<?xml")), Not(HasSubstr("Trace Log")),
                                 Not(HasSubstr(std::string(1, '\0')))));
    }
}

/// Whether `text` holds a line of a trace: its header, or a message behind its prefix of time, process, thread and
/// level.
bool HoldsTraceLines(const std::string& text) {
    static const std::regex message("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9A-F]{8}\\.[0-9A-F]{8} L[0-9] ");
    return text.find("Trace Log File") != std::string::npos || std::regex_search(text, message);
}

/// Where a run's trace lands.
enum class TraceLands { AtItsName, Beside, Nowhere };

/// The trace may hold secrets, and whoever reads another output, or a file that group or others may read, would read
/// them: every pairing of the trace with another output (the log, standard output, standard error, the result, the
/// script; by name, by a second name or a link, by descriptor; appended or not), under umask 022 and 077, leaves no
/// trace line in any file but one that the trace alone reaches and only its owner may read. A name that another
/// output reaches or that others may read is left as it stands, and the trace goes to a new 0600 file beside it,
/// whose first line says why and where; a descriptor on such a file, which has no name beside it, gives no trace.
/// Standard error says which. A file of one's own for oneself alone, by name or descriptor, takes the trace.
TEST(WrittenFiles, NoTraceLineLandsWhereAnotherOutputOrOthersCanReadIt) {
    struct Pairing {
        const char* what;
        /// Beyond "-tl 1"; PATH stands for the scene's folder.
        Texts options;
        /// A shell line around the program, "$@" standing for it, $DIR for the folder; the umask is set before it.
        const char* shell;
        /// Under umask 022 and 077.
        TraceLands lands022;
        TraceLands lands077;
        /// The name that "-tf" gives, in the folder, for a trace at its name or beside it.
        const char* traceName = "t.log";
        /// The run is refused (1187): two of its outputs may not share their file.
        bool refused = false;
        /// Where standard error is put, in the folder; else it is the test's.
        const char* errorAt = nullptr;
    };
    using enum TraceLands;
    const Pairing pairings[] = {
        {"-tf and -logfile at one name", {"-tf", "PATH/t.log", "-logfile", "PATH/t.log"}, nullptr, Beside, Beside},
        {"-tf where standard output and standard error append",
         {"-tf", "PATH/t.log"},
         R"("$@" >> "$DIR/t.log" 2>&1)",
         Beside,
         Beside,
         "t.log",
         false,
         "t.log"},
        {"-tf where standard output appends", {"-tf", "PATH/t.log"}, R"("$@" >> "$DIR/t.log")", Beside, Beside},
        {"-tf where standard error appends",
         {"-tf", "PATH/t.log"},
         R"("$@" 2>> "$DIR/t.log")",
         Beside,
         Beside,
         "t.log",
         false,
         "t.log"},
        {"-tf where standard output is put",
         {"-tf", "PATH/t.log"},
         R"("$@" > "$DIR/t.log")",
         Beside,
         Beside,
         "t.log",
         true},
        {"-tf at the result", {"-tf", "PATH/t.log", "-o", "PATH/t.log"}, nullptr, Beside, Beside, "t.log", true},
        {"-tf at a result written through a descriptor",
         {"-tf", "PATH/t.log", "-o", "/dev/fd/5"},
         R"("$@" 5> "$DIR/t.log")",
         Beside,
         Beside,
         "t.log",
         true},
        {"-tf at the script", {"-tf", "PATH/script.sql"}, nullptr, Beside, Beside, "script.sql", true},
        {"-tf at a log written through a descriptor",
         {"-tf", "PATH/t.log", "-logfile", "/dev/fd/5"},
         R"("$@" 5>> "$DIR/t.log")",
         Beside,
         Beside},
        {"-tf at a second name of the log",
         {"-tf", "PATH/second.log", "-logfile", "PATH/t.log"},
         R"(: >> "$DIR/t.log" && ln "$DIR/t.log" "$DIR/second.log" && "$@")",
         Beside,
         Beside,
         "second.log"},
        {"-tf through a link of one's own to where the log goes",
         {"-tf", "PATH/link.log", "-logfile", "PATH/t.log"},
         R"(ln -s "$DIR/t.log" "$DIR/link.log" && "$@")",
         Beside,
         Beside,
         "link.log"},
        {"-tf a descriptor appending to the log's file",
         {"-tf", "/dev/fd/5", "-logfile", "PATH/t.log"},
         R"("$@" 5>> "$DIR/t.log")",
         Nowhere,
         Nowhere},
        {"-tf /dev/stdout, standard output appending to a file",
         {"-tf", "/dev/stdout"},
         R"("$@" >> "$DIR/t.log")",
         Nowhere,
         Nowhere},
        {"-tf /dev/stderr, standard error appending to a file",
         {"-tf", "/dev/stderr"},
         R"("$@" 2>> "$DIR/t.log")",
         Nowhere,
         Nowhere,
         "t.log",
         false,
         "t.log"},
        {"-tf a descriptor appending to a file of its own",
         {"-tf", "/dev/fd/5"},
         R"("$@" 5>> "$DIR/t.log")",
         Nowhere,
         AtItsName},
        {"-tf at a file of one's own that others may read",
         {"-tf", "PATH/t.log"},
         R"(echo earlier > "$DIR/t.log" && chmod 644 "$DIR/t.log" && "$@")",
         Beside,
         Beside},
        {"-tf at a file of one's own that the group may read",
         {"-tf", "PATH/t.log"},
         R"(echo earlier > "$DIR/t.log" && chmod 640 "$DIR/t.log" && "$@")",
         Beside,
         Beside},
        {"-tf at a file of one's own for oneself alone",
         {"-tf", "PATH/t.log"},
         R"(echo earlier > "$DIR/t.log" && chmod 600 "$DIR/t.log" && "$@")",
         AtItsName,
         AtItsName},
        {"-tf at a new name", {"-tf", "PATH/t.log"}, nullptr, AtItsName, AtItsName},
    };
    for (const Pairing& pairing : pairings) {
        for (const char* umask : {"022", "077"}) {
            SCOPED_TRACE(std::string(pairing.what) + ", umask " + umask);
            const TraceLands lands = umask == std::string("022") ? pairing.lands022 : pairing.lands077;
            const Scene scene(false);
            const std::string folder = scene.Path("");
            Texts options = Texts{"-tl", "1"} + pairing.options;
            for (std::string& option : options) {
                if (option.starts_with("PATH/"))
                    option = folder + option.substr(5);
            }
            Command command = scene.tool.CommandFor("SELECT 1 GO SELECT 2", options);
            command.argv =
                Texts{"bash", "-c", std::string("umask ") + umask + "; " + (pairing.shell ? pairing.shell : R"("$@")"),
                      "bash"} +
                command.argv;
            command.environment.push_back("DIR=" + scene.Path("").substr(0, folder.size() - 1));
            const std::string script = ReadFile(scene.Path("script.sql"));
            const RunResult result = RunBounded(command);

            if (pairing.refused)
                EXPECT_EQ(result.status, 4);
            else
                EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_FALSE(HoldsTraceLines(result.out));
            EXPECT_FALSE(HoldsTraceLines(result.err));
            const std::string given = scene.Path(pairing.traceName);
            std::vector<std::string> traced;
            std::string beside;
            for (const auto& entry : std::filesystem::directory_iterator(scene.Path(""))) {
                const std::string path = entry.path();
                if (entry.is_symlink() || !entry.is_regular_file())
                    continue;
                const std::string stem = std::filesystem::path(given).stem();
                const std::string name = entry.path().filename();
                if (name.starts_with(stem + "-") &&
                    name.size() == stem.size() + 7 + entry.path().extension().string().size())
                    beside = path;
                if (HoldsTraceLines(ReadFile(path)))
                    traced.push_back(path);
            }
            const std::string console = result.err + (pairing.errorAt ? ReadFile(scene.Path(pairing.errorAt)) : "");
            switch (lands) {
            case AtItsName:
                EXPECT_THAT(traced, testing::ElementsAre(given));
                EXPECT_EQ(beside, "");
                break;
            case Beside: {
                EXPECT_NE(beside, "");
                EXPECT_THAT(traced, testing::ElementsAre(beside));
                const std::string text = beside.empty() ? "" : ReadFile(beside);
                const std::string why = "The trace file '" + given + "' was not written to: ";
                const std::string where = ". It is left as it stands, and the trace goes to '" + beside + "'";
                EXPECT_THAT(text.substr(0, text.find('\n')),
                            AllOf(StartsWith(kByteOrderMark), HasSubstr(" L1  ZQSTD: " + why), EndsWith(where)));
                EXPECT_THAT(console, AllOf(HasSubstr(why), HasSubstr(where + ".\n")));
                break;
            }
            case Nowhere:
                EXPECT_THAT(traced, testing::IsEmpty());
                EXPECT_EQ(beside, "");
                EXPECT_THAT(console, AllOf(HasSubstr("The trace file '"), HasSubstr("; there is no trace.\n")));
                break;
            }
            for (const std::string& path : traced) {
                struct stat status {};
                ASSERT_EQ(::stat(path.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 0777, 0600U) << path;
            }
            EXPECT_EQ(ReadFile(scene.Path("script.sql")), script);
        }
    }
}

/// What a file is and holds, to tell that a run left it as it was, or kept its owner and mode.
struct FileState {
    uint32_t owner;
    uint32_t mode;
    uint32_t names;
    std::string text;
};

FileState StateOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    return {status.st_uid, status.st_mode & 07777, static_cast<uint32_t>(status.st_nlink),
            S_ISREG(status.st_mode) ? ReadFile(path) : ""};
}

constexpr const char* kOldLines = "Checking arguments...OK\n... executing batches OK\n";

/// A folder of the tool's, 0755, made for a trial: its name, none for the tool's own folder, and its owner.
struct LogFolder {
    const char* name;
    uint32_t owner;

    std::string PathIn(const Scene& s) const {
        const std::string tools = s.Path("");
        return name ? s.Path(name) : tools.substr(0, tools.size() - 1);
    }
};

/// Another user's log at `folder`/app.log, laid out by `lay`, with lines of an earlier run. Where the run may append
/// to it, it does, after those lines, and the file keeps its owner, mode and name; else the run says why on standard
/// error, its lines go to the console, and the file stays as it was.
Trial OthersLog(const char* what, bool asNobody, uint32_t owner, uint32_t mode, const LogFolder& folder,
                const char* why, const std::function<void(const std::string&)>& lay = nullptr) {
    return {what, asNobody,
            [=](Scene& s) {
                if (folder.name) {
                    ::chown(SharedFolder(s.tool, folder.name, 0755).c_str(), folder.owner, folder.owner);
                }
                const std::string log = folder.PathIn(s) + "/app.log";
                WriteFile(log, kOldLines);
                ::chown(log.c_str(), owner, owner);
                ::chmod(log.c_str(), mode);
                if (lay)
                    lay(log);
                return Texts{"-logfile", log};
            },
            nullptr,
            [=](const Scene& s, const RunResult& r) {
                const std::string log = folder.PathIn(s) + "/app.log";
                const FileState after = StateOf(log);
                EXPECT_THAT(r, Succeeded());
                EXPECT_EQ(after.owner, owner);
                EXPECT_EQ(after.mode, mode);
                if (!why) {
                    EXPECT_EQ(r.err, "");
                    EXPECT_EQ(after.names, 1U);
                    EXPECT_THAT(after.text, WholeLog(kOldLines));
                    return;
                }
                EXPECT_EQ(r.err,
                          "The log file '" + log + "' is not written: " + why + ". Its lines go to the console.\n");
                EXPECT_THAT(r.out, EndsWith(kLastLine));
                EXPECT_EQ(after.text, kOldLines);
            }};
}

/// A log is appended to and never replaced: another user's regular file with one name, such as a service account's
/// log that root's run is given, takes the lines after its own, and keeps its owner and mode; anything that cannot
/// be appended to safely, or that the user may not write, is left as it stands.
TEST(WrittenFiles, ALogIsAppendedWhereItStandsAndNeverReplaced) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    // A folder of the service account's, such as /var/log/app, and one of root's.
    const LogFolder theirs{"app", kNobody};
    const LogFolder roots{"roots", 0};
    const LogFolder own{nullptr, 0};
    const Trial trials[] = {
        OthersLog("a service account's log that its group may write", false, kNobody, 0664, theirs, nullptr),
        OthersLog("a service account's log that all may write", false, kNobody, 0666, theirs, nullptr),
        OthersLog("root's log that all may write, as nobody", true, 0, 0666, roots, nullptr),
        OthersLog("root's log in nobody's own folder, which nobody may not write", true, 0, 0644, own,
                  "it is a file of user 0 that cannot be appended to (Permission denied)"),
        OthersLog("a service account's log with a second name", false, kNobody, 0664, theirs,
                  "it is a file of user 65534 with 2 names, and a log is appended only to a file with one, so that "
                  "no other name is written through it",
                  [](const std::string& log) { ::link(log.c_str(), (log + ".second").c_str()); }),
    };
    for (const Trial& trial : trials)
        Try(trial);
}

/// A numbered result whose name is a second name of the script fails the run when it comes, before its file is
/// opened: the first result is whole, and the script keeps what it holds. One that standard error or standard output
/// (which takes the usage text and the prompts with a log too) is put on stands already when the run starts, and
/// fails it at the check of its arguments, before it connects: the file keeps what it holds.
TEST(WrittenFiles, ANumberedResultIsNeverWrittenIntoTheScriptOrAStandardStream) {
    struct Into {
        const char* what;
        /// Puts the stream on $OUT, the numbered name; none for a second name of the script there.
        const char* shell;
    };
    for (const Into& into : {Into{"the script", nullptr}, Into{"standard error", R"("$@" 2> "$OUT")"},
                             Into{"standard output", R"("$@" > "$OUT")"}}) {
        SCOPED_TRACE(into.what);
        Scene s(false);
        WriteFile(s.Path("script.sql"), s.script);
        if (!into.shell)
            ::link(s.Path("script.sql").c_str(), s.Path("r-1.xml").c_str());
        Command command = s.tool.CommandFor(s.script, {"-o", s.Path("r.xml"), "-logfile", s.Path("run.log")});
        if (into.shell)
            command.argv = Texts{"bash", "-c", into.shell, "bash"} + command.argv;
        command.environment.push_back("OUT=" + s.Path("r-1.xml"));
        const RunResult r = RunBounded(command);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(ReadFile(s.Path("script.sql")), s.script);
        if (!into.shell) {
            EXPECT_EQ(ReadFile(s.Path("r.xml")), Xml("1"));
            EXPECT_THAT(ReadFile(s.Path("run.log")),
                        EndsWith("FAILED - 1187 ('The result file '" + s.Path("r-1.xml") + "' is the script '" +
                                 s.Path("script.sql") + "': a result is never written into it')\n"));
            continue;
        }
        EXPECT_FALSE(Exists(s.Path("r.xml")));
        EXPECT_EQ(ReadFile(s.Path("run.log")), "Checking arguments...FAILED - 1187 ('The result file '" +
                                                   s.Path("r-1.xml") + "' and " + into.what +
                                                   " are one file: a result file holds its document alone')\n");
        EXPECT_EQ(ReadFile(s.Path("r-1.xml")), "");
    }
}

/// Reads the pipe, open as `fd`, until its writer closes it once it has written something, as a reader does that
/// reads to the end; then closes it. Gives up after a minute.
std::string ReadPipeToItsEnd(int fd) {
    std::string read;
    char buffer[4096];
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < deadline;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            read.append(buffer, static_cast<size_t>(count));
        else if (count == 0 && !read.empty())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    return read;
}

/// A named pipe of the user's at "-o" is opened once and takes every result of the run: a reader that reads to the
/// end finds them all, and no numbered file is made beside it.
TEST(WrittenFiles, APipeAtTheGivenNameTakesEveryResultOfTheRun) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const std::string pipe = tool.Path("p.xml");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader is there before the run, which never waits for one.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::future<std::string> reader = std::async(std::launch::async, ReadPipeToItsEnd, fd);
    EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1 GO SELECT 2 GO SELECT 3", {"-o", pipe})), Succeeded());
    EXPECT_EQ(reader.get(), Xml("1") + Xml("2") + Xml("3"));
    EXPECT_FALSE(Exists(tool.Path("p-1.xml")));
}

/// What PTRACE_GET_SYSCALL_INFO gives at the start of a system call.
struct SystemCallStart {
    uint8_t op;
    uint8_t pad[3];
    uint32_t arch;
    uint64_t instruction;
    uint64_t stack;
    uint64_t number;
    uint64_t arguments[6];
    uint64_t more[4];  ///< Room for what the other kinds of stop give.
};

constexpr uint8_t kSystemCallEntry = 1;

bool IsWrite(uint64_t number) {
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_writev || number == SYS_pwritev;
}

/// A system call of a traced thread, at its start.
struct SystemCall {
    pid_t pid;
    uint64_t number;
    const uint64_t* arguments;

    /// What the descriptor `fd` of the process leads to.
    std::string PathOf(uint64_t fd) const {
        std::error_code gone;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), gone);
    }

    /// Whether the descriptor `fd` of the process is open on the file at `path`, by whatever name it was opened.
    bool IsOpenOn(uint64_t fd, const std::string& path) const {
        struct stat opened {};
        struct stat named {};
        return ::stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &opened) == 0 &&
               ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    /// The text at `address` in the process.
    std::string TextAt(uint64_t address) const {
        std::string text(PATH_MAX, '\0');
        const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t read = memory < 0 ? -1 : ::pread(memory, text.data(), text.size(), static_cast<off_t>(address));
        ::close(memory);
        text.resize(read < 0 ? 0 : std::min(text.find('\0'), static_cast<size_t>(read)));
        return text;
    }
};

/// Holds the main thread of the child `pid` at the start of the first system call that `holds` picks, by tracing it
/// from call to call. False when the process ended first, which it reported here.
bool HoldAt(pid_t pid, const std::function<bool(const SystemCall&)>& holds) {
    // Seized perhaps before its exec, which then stops it as an event instead of sending it a SIGTRAP.
    constexpr long kOptions = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, kOptions) != 0 || ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
        return false;
    for (int status = 0; ::waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);) {
        long passOn = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            SystemCallStart call{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) > 0 && call.op == kSystemCallEntry &&
                holds({pid, call.number, call.arguments}))
                return true;
        } else if (status >> 16 == 0) {
            // A signal on its way, not an event of the tracing.
            passOn = WSTOPSIG(status);
        }
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, passOn) != 0)
            return false;
    }
    return false;
}

/// Holds the child `pid`, the one that writes the results, at the start of a write into `path` once that file holds
/// bytes: the result is being written, however fast the build.
bool HoldAtAWriteInto(pid_t pid, const std::string& path) {
    return HoldAt(pid, [&](const SystemCall& call) {
        std::error_code gone;
        return IsWrite(call.number) && call.PathOf(call.arguments[0]) == path &&
               std::filesystem::file_size(path, gone) > 0 && !gone;
    });
}

/// HoldAt the start of the open that makes a new file named `name` (O_CREAT|O_EXCL), in any folder: the file is not
/// made yet, and is made as soon as the process goes on.
bool HoldAtTheMakingOf(pid_t pid, const std::string& name) {
    return HoldAt(pid, [&](const SystemCall& call) {
        constexpr uint64_t kMakesNew = O_CREAT | O_EXCL;
        return call.number == SYS_openat && (call.arguments[2] & kMakesNew) == kMakesNew &&
               call.TextAt(call.arguments[1]) == name;
    });
}

/// Lets the child held by HoldAt go on, untraced.
void Release(pid_t pid) {
    ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
}

/// The signals that the main thread of process `pid` takes once it goes on: those pending for it, and those pending
/// for the process that it does not block, which it then takes before any other thread can. Empty once it has ended.
/// One that it blocks, pending for the process, is not counted: the thread would go on past it, until another thread
/// takes it and passes it on.
std::optional<uint64_t> PendingFor(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    uint64_t own = 0;
    uint64_t shared = 0;
    uint64_t blocked = 0;
    bool read = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:\t") && (line[7] == 'Z' || line[7] == 'X'))
            return std::nullopt;
        const auto mask = [&] { return std::stoull(line.substr(8), nullptr, 16); };
        if (line.starts_with("SigPnd:\t")) {
            own = mask();
            read = true;
        } else if (line.starts_with("ShdPnd:\t")) {
            shared = mask();
        } else if (line.starts_with("SigBlk:\t")) {
            blocked = mask();
        }
    }
    return read ? std::optional(own | (shared & ~blocked)) : std::nullopt;
}

/// Sends `signal` to the process held by HoldAtAWriteInto and lets it go on once the held thread is to take it
/// (PendingFor): the kernel leaves a signal sent to the process pending for the process, for a thread that does not
/// block it, and the console watcher passes one that the held thread blocks on to it, which a loaded machine may
/// delay. False when the process ended first: another thread took the signal and ended it while the writer was
/// held, as it could while the writer goes on.
bool SignalTheHeldWriter(pid_t pid, int signal) {
    ::kill(pid, signal);
    std::optional<uint64_t> pending;
    WaitUntil([&] { return (pending = PendingFor(pid)).value_or(1) != 0; }, 20'000);
    Release(pid);
    return pending.value_or(0) != 0;
}

/// How often `part` stands in `text`.
int CountOf(std::string_view text, std::string_view part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

/// What a new numbered result costs the thread that writes it: its calls from one result's first look at its name to
/// the next one's, the batch and its progress lines included. The allocator's calls, which differ from build to build
/// (the sanitizers map memory for each result's buffer), are not counted, and the fewest over many results is taken.
TEST(WrittenFiles, ANewNumberedResultCostsAtMost25Calls) {
    constexpr int kResults = 40;
    constexpr long kMostCalls = 25;
    const Tool tool(PostgresDatabase() + PostgresLogin());
    std::string script;
    for (int result = 0; result < kResults; ++result)
        script += "SELECT 1 GO ";
    const Command command = tool.CommandFor(script, {"-o", tool.Path("r.xml")});
    Child run([&]() -> int {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0)
            return 125;
        ::alarm(60);
        Exec(command);
    });
    long calls = 0;
    std::vector<long> firstLooks;
    HoldAt(run.Pid(), [&](const SystemCall& call) {
        constexpr uint64_t kAllocators[] = {SYS_mmap, SYS_munmap, SYS_mremap, SYS_madvise, SYS_mprotect, SYS_brk};
        if (std::find(std::begin(kAllocators), std::end(kAllocators), call.number) != std::end(kAllocators))
            return false;
        ++calls;
        // A look at the name: a hold of what stands there, or its status alone.
        const bool looks = (call.number == SYS_openat && (call.arguments[2] & O_PATH) != 0) ||
                           (call.number == SYS_newfstatat && (call.arguments[3] & AT_SYMLINK_NOFOLLOW) != 0);
        const std::string name = looks ? call.TextAt(call.arguments[1]) : "";
        if (name.starts_with("r-") && name.ends_with(".xml"))
            firstLooks.push_back(calls);
        return false;
    });
    // The trace reaped the run.
    EXPECT_THAT(ReadFile(tool.Path("r-" + std::to_string(kResults - 1) + ".xml")), HasSubstr("</data>"));
    // The check of the arguments looks at the first numbered name once, for a result of an earlier run whose lock
    // the run could never get; then each numbered result is looked at as it is made.
    ASSERT_EQ(firstLooks.size(), kResults);
    long fewest = LONG_MAX;
    for (size_t next = 1; next < firstLooks.size(); ++next)
        fewest = std::min(fewest, firstLooks[next] - firstLooks[next - 1]);
    EXPECT_LE(fewest, kMostCalls);
}

/// Two runs start on one trace that neither found: the first is held where it is about to make the file, or once it
/// has made it and not yet written, while the second comes and goes. Both runs' records are there, and the byte
/// order mark once, at the start.
TEST(WrittenFiles, ATraceThatRunsStartOnTogetherBeginsOnceAndKeepsEveryRun) {
    using Holds = bool (*)(const SystemCall& call, const std::filesystem::path& trace);
    const std::pair<const char*, Holds> cases[] = {
        {"held where it makes the file",
         [](const SystemCall& call, const std::filesystem::path& trace) {
             const auto flags = static_cast<int>(call.arguments[2]);
             const std::string name = call.TextAt(call.arguments[1]);
             return call.number == SYS_openat && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) &&
                    (name == trace.filename() ||
                     (name == "." && call.PathOf(call.arguments[0]) == trace.parent_path()));
         }},
        {"held once it made the file",
         [](const SystemCall& call, const std::filesystem::path& trace) {
             return IsWrite(call.number) && call.IsOpenOn(call.arguments[0], trace);
         }},
    };
    for (const auto& [name, holds] : cases) {
        SCOPED_TRACE(name);
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const std::string trace = tool.Path("trace.log");
        const std::string err = tool.Path("err");
        const Command command = tool.CommandFor("SELECT 1", {"-tl", "1", "-tf", trace});
        Child first([&]() -> int {
            const int quiet = ::open("/dev/null", O_WRONLY);
            const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (quiet < 0 || errors < 0 || ::dup2(quiet, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
                return 125;
            ::alarm(60);
            Exec(command);
        });
        ASSERT_TRUE(HoldAt(first.Pid(), [&](const SystemCall& call) { return holds(call, trace); }));
        const RunResult second = RunBounded(command);
        Release(first.Pid());
        EXPECT_THAT(second, Succeeded());
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(ReadFile(err), "");
        const std::string text = ReadFile(trace);
        EXPECT_EQ(CountOf(text, ". Started "), 2);
        EXPECT_EQ(CountOf(text, ". Closed - "), 2);
        EXPECT_EQ(CountOf(text, "\xEF\xBB\xBF"), 1);
        EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    }
}

/// What stood at "-o" before the run, and what must be there after it was cut.
enum class Place { New, OwnFile, ThroughALink, NewThroughALink, PreparedInAFolderOfRoots };

/// The result file that `place` lays out in `tool`'s folder, and the name given with "-o".
std::pair<std::string, std::string> LayOut(const Tool& tool, Place place) {
    const std::string given = tool.Path("r.xml");
    switch (place) {
    case Place::New:
        return {given, given};
    case Place::OwnFile:
        WriteFile(given, "an earlier result");
        ::chown(given.c_str(), 0, kNobody);
        ::chmod(given.c_str(), 0600);
        return {given, given};
    case Place::ThroughALink:
        WriteFile(tool.Path("target.xml"), "an earlier result");
        ::chmod(tool.Path("target.xml").c_str(), 0640);
        std::filesystem::create_symlink(tool.Path("target.xml"), given);
        return {tool.Path("target.xml"), given};
    case Place::NewThroughALink:
        std::filesystem::create_symlink(tool.Path("target.xml"), given);
        return {tool.Path("target.xml"), given};
    case Place::PreparedInAFolderOfRoots: {
        HandToUnprivileged(tool);
        const std::string prepared = SharedFolder(tool, "reports", 0755) + "/r.xml";
        WriteFile(prepared, "prepared");
        GiveToUnprivilegedUser(prepared);
        return {prepared, prepared};
    }
    }
    return {};
}

/// A file that the run made is gone, behind a link too; one that was there is empty, with its inode, mode, owner and
/// group, and a link that led to either stays.
void ExpectNothingCutAt(const Tool& tool, Place place, const std::string& written, const struct stat& before) {
    if (place == Place::New || place == Place::NewThroughALink) {
        EXPECT_FALSE(Exists(written));
        EXPECT_TRUE(place != Place::NewThroughALink || IsStillPlanted(tool.Path("r.xml"), Planted::Link));
        return;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(written.c_str(), &after), 0) << written << " was removed";
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(place != Place::ThroughALink || IsStillPlanted(tool.Path("r.xml"), Planted::Link));
}

/// The run that every signalled trial makes: a result of 3,000 rows at "-o" `given`, as "nobody" for
/// Place::PreparedInAFolderOfRoots; more than two buffers of the writer, so that the file holds bytes when a later
/// write begins.
Command CutRun(const Tool& tool, Place place, const std::string& given) {
    Command command = tool.CommandFor("SELECT repeat('x', 1000) FROM generate_series(1, 3000)", {"-o", given});
    return place == Place::PreparedInAFolderOfRoots ? AsUnprivileged(tool, command) : command;
}

/// Runs `command` in a child with standard output silenced and a time-out.
std::unique_ptr<Child> StartBounded(const Command& command) {
    return std::make_unique<Child>([&]() -> int {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        // Kept by the exec: a run that neither writes nor ends is ended, and so is not waited for.
        ::alarm(60);
        Exec(command);
    });
}

/// A signal that ends the run while a result is being written, or a failed write, leaves no cut file that could
/// pass for a result: a file that the run made is removed, where the user's link leads too; one that was there is
/// emptied where it stands, be it the user's own, one reached through the user's link or one prepared for the user
/// in a folder of root's. The signal is handled on the thread that writes, so that no write lands after the file was
/// discarded. Every signal whose default ends the process does so, USR1, ALRM and the real-time ones among them.
TEST(WrittenFiles, AreNotLeftCutWhenASignalOrAFailedWriteEndsTheRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    constexpr int kFailedWrite = 0;
    const std::pair<int, ExitStatus> endings[] = {{SIGTERM, 3},           {SIGXCPU, 3},      {SIGSYS, 3},
                                                  {SIGHUP, 128 + SIGHUP}, {SIGUSR1, 3},      {SIGALRM, 3},
                                                  {SIGRTMIN, 3},          {SIGRTMIN + 1, 3}, {kFailedWrite, 4}};
    for (const auto& [signal, exitStatus] : endings) {
        for (const Place place : {Place::New, Place::OwnFile, Place::ThroughALink, Place::NewThroughALink,
                                  Place::PreparedInAFolderOfRoots}) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << ", place " << static_cast<int>(place));
            const Tool tool(PostgresDatabase() + PostgresLogin());
            const auto [written, given] = LayOut(tool, place);
            struct stat before {};
            ::stat(written.c_str(), &before);
            Command command = CutRun(tool, place, given);
            if (signal == kFailedWrite) {
                command.argv = Texts{"bash", "-c", "ulimit -f 1024 && exec \"$@\"", "bash"} + command.argv;
                EXPECT_THAT(RunBounded(command), FailedWith("File too large"));
            } else {
                const std::unique_ptr<Child> run = StartBounded(command);
                ASSERT_TRUE(HoldAtAWriteInto(run->Pid(), written));
                EXPECT_TRUE(SignalTheHeldWriter(run->Pid(), signal));
                EXPECT_EQ(run->Wait(), exitStatus);
            }
            ExpectNothingCutAt(tool, place, written, before);
        }
    }
}

/// Two runs at one result name, the first held in mid-write: the second waits until the first has closed the file,
/// says so once on standard error, naming the first, and then writes its own whole document. Cut, the first removes the
/// file it made while the second waits for it; the second then makes the file again, as a lock on a removed file guards
/// nothing.
TEST(WrittenFiles, OfTwoRunsAtOneNameAreWrittenOneAfterTheOther) {
    for (const int cut : {0, SIGTERM}) {
        SCOPED_TRACE(testing::Message() << "first run cut by signal " << cut);
        const Tool first(PostgresDatabase() + PostgresLogin());
        const Tool second(PostgresDatabase() + PostgresLogin());
        ASSERT_EQ(::mkdir(first.Path("o").c_str(), 0755), 0);
        const std::string result = first.Path("o/result.xml");
        const Command longRun =
            first.CommandFor("SELECT repeat('x', 1000) FROM generate_series(1, 3000)", {"-o", result});
        const Command shortRun = second.CommandFor("SELECT 'short'", {"-o", result});
        const auto startQuiet = [](const Command& command, const std::string& errors) {
            return [&command, errors]() -> int {
                ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
                // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
                ::alarm(60);
                Exec(command);
            };
        };
        Child longWriter(startQuiet(longRun, first.Path("err")));
        ASSERT_TRUE(HoldAtAWriteInto(longWriter.Pid(), result));
        Child shortWriter(startQuiet(shortRun, second.Path("err")));
        const std::string told = "The result file '" + result + "' is locked by process " +
                                 std::to_string(longWriter.Pid()) + " (dbexec2); waiting until it lets go of it.\n";
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(second.Path("err")) == told; }, 20'000));
        if (cut != 0)
            EXPECT_TRUE(SignalTheHeldWriter(longWriter.Pid(), cut));
        else
            Release(longWriter.Pid());
        EXPECT_EQ(longWriter.Wait(), cut != 0 ? 3 : 0);
        EXPECT_EQ(shortWriter.Wait(), 0);
        EXPECT_EQ(ReadFile(second.Path("err")), told);
        EXPECT_THAT(support::Run({{"xmllint", "--noout", result}}), Succeeded());
        EXPECT_EQ(ReadFile(result), Xml("short"));
    }
}

/// Runs of one job started together on one result, as an overrun cron job and its next start are, two and three at a
/// time: none is refused, and every result that a run writes is a whole document, one after the other. A run that
/// meets another's lock finds it free again, as a short result is written at once, or sees the other hold it, as while
/// a longer result is written, and waits for it, telling so. Which of the two comes is the machine's speed; the wait
/// itself is held by the tests of locks held outside the run.
TEST(WrittenFiles, OfRunsStartedTogetherAtOneNameNoneIsRefused) {
    const struct {
        int runs;
        int rounds;
        int rows;
    } cases[] = {{2, 30, 1}, {3, 30, 1}, {2, 5, 20'000}, {3, 5, 20'000}};
    for (const auto& [runs, rounds, rows] : cases) {
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const std::string result = tool.Path("r.xml");
        const Command command =
            tool.CommandFor("SELECT 1 FROM generate_series(1, " + std::to_string(rows) + ")", {"-o", result});
        const std::string told = "The result file '" + result + "' is locked by process ";
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(testing::Message() << runs << " runs of " << rows << " rows, round " << round);
            std::vector<std::unique_ptr<Child>> started;
            for (int run = 0; run < runs; ++run) {
                const std::string out = tool.Path("out" + std::to_string(run));
                const std::string err = tool.Path("err" + std::to_string(run));
                started.push_back(std::make_unique<Child>([&command, out, err]() -> int {
                    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
                    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
                    // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
                    ::alarm(60);
                    Exec(command);
                }));
            }
            for (int run = 0; run < runs; ++run) {
                EXPECT_EQ(started[run]->Wait(), 0) << ReadFile(tool.Path("out" + std::to_string(run)));
                const std::string err = ReadFile(tool.Path("err" + std::to_string(run)));
                EXPECT_THAT(
                    err, AnyOf("", AllOf(StartsWith(told), EndsWith(" (dbexec2); waiting until it lets go of it.\n"))));
            }
            EXPECT_THAT(support::Run({{"xmllint", "--noout", result}}), Succeeded());
            EXPECT_EQ(CountOf(ReadFile(result), "<record>"), rows);
        }
    }
}

/// The holder of the result's lock lets go just after the run's try failed, before the run looks for it, at the check
/// of the arguments and at the open that saves the result: the run finds the lock free, takes it and writes, without
/// a wait, and is not refused for a holder that it cannot see.
TEST(WrittenFiles, AHolderThatLetsGoBeforeTheLookForItIsNoneThatTheRunCannotSee) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to trace a run that holds a password and so may not be traced by its own user";
    const struct {
        const char* what;
        int tries;  ///< The try of the lock after which the holder lets go.
    } cases[] = {{"at the check", 1}, {"at the open", 2}};
    for (const auto& [what, tries] : cases) {
        SCOPED_TRACE(what);
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const std::string result = tool.Path("r.xml");
        const std::string out = tool.Path("out");
        const std::string err = tool.Path("err");
        WriteFile(result, "an earlier result");
        std::unique_ptr<Child> holder = HoldTheLockOf(result);
        const Command command = tool.CommandFor("SELECT 1", {"-o", result});
        Child run([&]() -> int {
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
            ::alarm(60);
            Exec(command);
        });
        // Held at the call that follows the try, which failed, as the holder had the lock.
        int tried = 0;
        bool triedLast = false;
        ASSERT_TRUE(HoldAt(run.Pid(), [&](const SystemCall& call) {
            if (triedLast)
                return true;
            triedLast = call.number == SYS_flock && call.PathOf(call.arguments[0]) == result && ++tried == tries;
            return false;
        }));
        holder.reset();
        Release(run.Pid());
        EXPECT_EQ(run.Wait(), 0) << ReadFile(out);
        EXPECT_EQ(ReadFile(err), "");
        EXPECT_EQ(ReadFile(result), Xml("1"));
    }
}

/// A process outside the run that holds the lock of the result, the user's own file or the new one that the run has
/// just made: the run waits for it, naming it once on standard error, and a signal ends the run meanwhile, as the
/// signals held back while a new file is made are let go before the wait. The user's file is not emptied, as the
/// run never held it.
TEST(WrittenFiles, WaitForAnotherHolderOfTheLockNamingItAndEndOnASignalMeanwhile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to trace a run that holds a password and so may not be traced by its own user";
    for (const bool isNew : {false, true}) {
        SCOPED_TRACE(isNew ? "a new result" : "the user's own file");
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const std::string result = tool.Path("r.xml");
        const std::string err = tool.Path("err");
        std::unique_ptr<Child> holder;
        if (!isNew) {
            WriteFile(result, "an earlier result");
            holder = HoldTheLockOf(result);
        }
        const Command command = tool.CommandFor("SELECT 1", {"-o", result});
        Child run([&]() -> int {
            ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
            ::alarm(60);
            Exec(command);
        });
        if (isNew) {
            // Held at the lock that follows the create, while the other signals are held back.
            ASSERT_TRUE(HoldAt(run.Pid(), [&](const SystemCall& call) {
                return call.number == SYS_flock && call.PathOf(call.arguments[0]) == result;
            }));
            holder = HoldTheLockOf(result);
            Release(run.Pid());
        }
        const std::string told = "The result file '" + result + "' is locked by process " +
                                 std::to_string(holder->Pid()) + " (sleep); waiting until it lets go of it.\n";
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(err) == told; }, 20'000)) << ReadFile(err);
        run.Signal(SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return !run.IsRunning(); }, 20'000));
        holder.reset();
        EXPECT_EQ(run.Wait(), 3);
        EXPECT_EQ(ReadFile(err), told);
        if (!isNew) {
            EXPECT_EQ(ReadFile(result), "an earlier result");
        }
    }
}

/// The number on the line `name` of a /proc status file, or 0.
long ProcFileNumber(const std::string& path, const std::string& name) {
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":\t"))
            return std::stol(line.substr(name.size() + 2));
    }
    return 0;
}

/// A file system of its own, mounted for a test below a folder that goes with it: a loop image of ext4 or of btrfs
/// (in a subvolume, whose device stat gives and the kernel's table of locks does not), a tmpfs, or an overlay on
/// folders of the test's. Its folders are open to "nobody".
class Mounted {
public:
    explicit Mounted(const std::string& kind) : m_mount(m_base.Path("m")) {
        const std::string base = m_base.Path("");
        const std::map<std::string, std::string> lines = {
            {"ext4", R"(truncate -s 32M img && mkfs.ext4 -q -F img && mount -o loop img m)"},
            {"btrfs", R"(truncate -s 128M img && mkfs.btrfs -q img && mount -o loop img m &&
                         btrfs -q subvolume create m/sv)"},
            {"tmpfs", R"(mount -t tmpfs -o size=16m tmpfs m)"},
            {"overlayfs", R"(mkdir lower upper work &&
                             mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work m)"},
        };
        const RunResult made = support::Run({{"sh", "-c", "cd \"$0\" && mkdir m && " + lines.at(kind), base}});
        if (made.status != 0)
            throw std::runtime_error("cannot mount " + kind + ": " + made.err);
        m_root = kind == "btrfs" ? m_mount + "/sv" : m_mount;
        ::chmod(m_root.c_str(), 0755);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted() {
        if (::umount2(m_mount.c_str(), 0) != 0)
            ::umount2(m_mount.c_str(), MNT_DETACH);
    }

    /// A new folder of its own, the user's that the runs of a trial are.
    std::string Folder(const std::string& name, bool asNobody) const {
        const std::string folder = m_root + "/" + name;
        if (::mkdir(folder.c_str(), 0755) != 0)
            throw std::system_error(errno, std::generic_category(), folder);
        if (asNobody)
            GiveToUnprivilegedUser(folder);
        return folder;
    }

private:
    TempDir m_base;
    std::string m_mount;
    std::string m_root;
};

/// Every file system that a result may be on, each with its own way of numbering devices.
constexpr const char* kFileSystems[] = {"ext4", "tmpfs", "overlayfs", "btrfs"};

/// True when `fd`'s file is locked by another description now.
bool IsLockedElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

/// The ways a shell gives the lock of the file "$R" to a run ("$@") that it starts, or to its own process, so that
/// it is held through a descriptor of the run or of a process that started it: whoever took it, and whether that
/// process still lives, the lock is let go only after the run ends.
constexpr std::pair<const char*, const char*> kLocksOfTheCaller[] = {
    {"taken on a descriptor that the run inherits", R"(( flock 9; "$@" ) 9>"$R")"},
    {"taken without waiting on a descriptor that the run inherits", R"(( flock -n 9 || exit 1; "$@" ) 9>"$R")"},
    {"taken on a descriptor of the shell that starts the run", R"(exec 9>"$R"; flock 9; "$@" 9>&-)"},
    {"held by flock around the run", R"(flock "$R" "$@")"},
};

/// Where a result's lock is held in the lock tests: one of kFileSystems, mounted, as root or as "nobody" (the tool's
/// folder then handed over, with a copy of the program), on the result or on a numbered result.
struct LockPlace {
    const char* kind;
    const Mounted& fileSystem;
    bool asNobody;
    Tool& tool;
    const char* locked;
};

/// Calls `each` for every LockPlace, under a trace that names it.
void ForEachLockPlace(const std::function<void(const LockPlace&)>& each) {
    for (const char* kind : kFileSystems) {
        const Mounted fileSystem(kind);
        for (const bool asNobody : {false, true}) {
            Tool tool(PostgresDatabase() + PostgresLogin());
            if (asNobody)
                HandToUnprivileged(tool);
            for (const char* locked : {"r.xml", "r-1.xml"}) {
                SCOPED_TRACE(testing::Message() << kind << (asNobody ? ", as nobody, " : ", ") << locked);
                each({kind, fileSystem, asNobody, tool, locked});
            }
        }
    }
}

/// For each file system, as root and as "nobody", and for the result and a numbered result that exists: a lock that
/// the run could never get fails the run at the check of its arguments, before it connects, so that the first batch,
/// which would insert a marker, never runs.
TEST(WrittenFiles, ALockHeldForTheRunFailsItAtOnceOnEveryFileSystem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount file systems";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS lock_marker (trial int)");
    int trial = 0;
    ForEachLockPlace([&](const LockPlace& place) {
        const auto& [kind, fileSystem, asNobody, tool, locked] = place;
        for (const auto& [what, shell] : kLocksOfTheCaller) {
            SCOPED_TRACE(what);
            const std::string folder = fileSystem.Folder("t" + std::to_string(++trial), asNobody);
            for (const char* name : {"r.xml", "r-1.xml"})
                WriteFile(folder + "/" + name, "kept");
            if (asNobody)
                GiveToUnprivilegedUser(folder);
            Command command = tool.CommandFor(
                "INSERT INTO lock_marker VALUES (" + std::to_string(trial) + ") GO SELECT 1 GO SELECT 2",
                {"-o", folder + "/r.xml"});
            command.argv = Texts{"bash", "-c", shell, "bash"} + command.argv;
            command.environment.push_back("R=" + folder + "/" + locked);
            if (asNobody)
                command = AsUnprivileged(tool, command);
            const RunResult result = RunBounded(command);
            EXPECT_THAT(result, FailedWith("Error 1187/0x0 ('The result file '" + folder + "/" + locked +
                                           "' is locked by process "));
            EXPECT_THAT(result.out, AllOf(StartsWith("Checking arguments...FAILED - "),
                                          HasSubstr(", which is this run or started it and lets go only "
                                                    "after the run ends; lock another file, not the result")));
            EXPECT_EQ(server.Sql("SELECT count(*) FROM lock_marker WHERE trial = " + std::to_string(trial)), "0");
        }
    });
}

/// Root's flock around a run as another user, which does not pass the descriptor on (`flock -o`, as sudo would close
/// it too): the run may not look at root's descriptors, but the kernel's table of locks names the process that took
/// the lock, and that one started the run.
TEST(WrittenFiles, ALockThatRootTakesAroundARunAsAnotherUserFailsItAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as nobody";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS root_lock_marker (trial int)");
    Tool tool(PostgresDatabase() + PostgresLogin());
    // The run's own result, which it rewrites in place; another user's it would replace, and not wait for.
    WriteFile(tool.Path("r.xml"), "kept");
    HandToUnprivileged(tool);
    Command command = AsUnprivileged(
        tool, tool.CommandFor("INSERT INTO root_lock_marker VALUES (1) GO SELECT 1", {"-o", tool.Path("r.xml")}));
    command.unprivileged = false;
    command.argv = Texts{"flock", "-o", tool.Path("r.xml"), "runuser", "-u", "nobody", "--"} + command.argv;
    const RunResult result = RunBounded(command);
    EXPECT_THAT(result,
                FailedWith("Error 1187/0x0 ('The result file '" + tool.Path("r.xml") + "' is locked by process "));
    EXPECT_THAT(result.out, HasSubstr(" (flock), which is this run or started it"));
    EXPECT_EQ(server.Sql("SELECT count(*) FROM root_lock_marker"), "0");
    EXPECT_EQ(ReadFile(tool.Path("r.xml")), "kept");
}

/// A numbered result that the check of the arguments does not reach, behind a numbered name where nothing stands,
/// whose lock is held for the run: its open fails the run at once, with the results before it whole and the batches
/// before it done, and the file keeps what it held.
TEST(WrittenFiles, ANumberedResultLockedForTheRunFailsItAtItsOpen) {
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS lock_open_marker (trial int)");
    const Tool tool(PostgresDatabase() + PostgresLogin());
    WriteFile(tool.Path("r-2.xml"), "kept");
    Command command =
        tool.CommandFor("INSERT INTO lock_open_marker VALUES (1) GO SELECT 1 GO SELECT 2", {"-o", tool.Path("r.xml")});
    command.argv = Texts{"bash", "-c", R"(( flock 9; "$@" ) 9>>"$R")", "bash"} + command.argv;
    command.environment.push_back("R=" + tool.Path("r-2.xml"));
    const RunResult result = RunBounded(command);
    EXPECT_THAT(result,
                FailedWith("Error 1187/0x0 ('The result file '" + tool.Path("r-2.xml") + "' is locked by process "));
    EXPECT_THAT(result.out, HasSubstr("Checking arguments...OK"));
    EXPECT_EQ(server.Sql("SELECT count(*) FROM lock_open_marker WHERE trial = 1"), "1");
    EXPECT_EQ(ReadFile(tool.Path("r-1.xml")), Xml("1"));
    EXPECT_EQ(ReadFile(tool.Path("r-2.xml")), "kept");
}

/// A run over the files of the run before, which nobody else holds, reads no table of locks and no other process's
/// descriptors: an uncontended lock is taken at once, which costs what a new file's does.
TEST(WrittenFiles, ARerunOverUnheldResultsReadsNoTableOfLocks) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const Command command = tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", tool.Path("r.xml")});
    ASSERT_THAT(support::Run(command), Succeeded());
    Command traced = command;
    traced.argv =
        Texts{"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", tool.Path("calls")} + traced.argv;
    // The leak check does not work under a tracer.
    traced.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    ASSERT_THAT(support::Run(traced), Succeeded());
    const std::string calls = ReadFile(tool.Path("calls"));
    EXPECT_THAT(calls, HasSubstr("r-1.xml"));
    EXPECT_THAT(calls, AllOf(Not(HasSubstr("/proc/locks")), Not(HasSubstr("fdinfo"))));
    EXPECT_EQ(ReadFile(tool.Path("r-1.xml")), Xml("2"));
}

/// The line that a run that waits tells on standard error, and the process that it names; none until it is told.
std::optional<std::pair<pid_t, std::string>> NamedHolder(const std::string& told, const std::string& path) {
    const std::string start = "The result file '" + path + "' is locked by process ";
    const std::string end = "; waiting until it lets go of it.\n";
    if (!told.starts_with(start) || !told.ends_with(end))
        return std::nullopt;
    const std::string named = told.substr(start.size(), told.size() - start.size() - end.size());
    const size_t space = named.find(' ');
    if (space == std::string::npos || !named.ends_with(')') || named[space + 1] != '(')
        return std::nullopt;
    return std::pair{static_cast<pid_t>(std::stol(named.substr(0, space))),
                     named.substr(space + 2, named.size() - space - 3)};
}

/// Holds the lock of `path` outside the run in a process group of its own, by a shell line that takes the lock of
/// "$R"; the group ends with the object.
class ShellHolder {
public:
    ShellHolder(const char* shell, const std::string& path, bool asNobody)
        : m_child([=]() -> int {
              ::setpgid(0, 0);
              if (asNobody)
                  DropPrivileges();
              ::setenv("R", path.c_str(), 1);
              ::execl("/bin/bash", "bash", "-c", shell, nullptr);
              return 127;
          }) {
        if (!WaitUntil([&] { return IsLockedElsewhere(path); }, 20'000))
            throw std::runtime_error("the lock of " + path + " is not held");
    }
    ShellHolder(const ShellHolder&) = delete;
    ShellHolder& operator=(const ShellHolder&) = delete;
    ~ShellHolder() { LetGo(); }

    pid_t Pid() const { return m_child.Pid(); }
    void LetGo() const { ::kill(-m_child.Pid(), SIGKILL); }

private:
    Child m_child;
};

/// A process outside the run that holds the lock of its result, or of a numbered result, on each file system, as
/// root and as "nobody": the run waits for it, naming a live process that holds it now with its program, even when
/// the process that took it has ended, and writes its results once the lock is let go. Another run hides its
/// descriptors, for its secrets, from all but root: to "nobody" it is named as the live process that took the lock.
TEST(WrittenFiles, WaitForALockHeldOutsideTheRunNamingALiveHolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount file systems and to hold another run";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS lock_wait_marker (trial int)");
    enum class By { Sibling, EndedTaker, AnotherRun };
    const struct {
        const char* what;
        By by;
        /// The programs that may be named: that of the process that holds the lock, or of a child of it.
        std::vector<std::string> holders;
    } holdings[] = {
        {"a sibling, as flock around another command", By::Sibling, {"flock", "sleep"}},
        {"a process whose taker has ended", By::EndedTaker, {"sleep"}},
        {"another run, held in mid-write", By::AnotherRun, {"dbexec2"}},
    };
    int trial = 0;
    ForEachLockPlace([&](const LockPlace& place) {
        const auto& [kind, fileSystem, asNobody, tool, locked] = place;
        for (const auto& [what, by, holders] : holdings) {
            SCOPED_TRACE(what);
            const std::string folder = fileSystem.Folder("t" + std::to_string(++trial), asNobody);
            const std::string path = folder + "/" + locked;
            WriteFile(path, "kept");
            if (asNobody)
                GiveToUnprivilegedUser(folder);
            std::unique_ptr<ShellHolder> shell;
            std::unique_ptr<Child> otherRun;
            if (by == By::AnotherRun) {
                Command longRun =
                    tool.CommandFor("SELECT repeat('x', 1000) FROM generate_series(1, 3000)", {"-o", path});
                if (asNobody)
                    longRun = AsUnprivileged(tool, longRun);
                otherRun = std::make_unique<Child>([=]() -> int {
                    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                    ::alarm(60);
                    Exec(longRun);
                });
                ASSERT_TRUE(HoldAtAWriteInto(otherRun->Pid(), path));
            } else {
                shell = std::make_unique<ShellHolder>(
                    by == By::Sibling ? R"(exec flock "$R" sleep 60)" : R"(exec 9>>"$R"; flock 9; exec sleep 60)", path,
                    asNobody);
            }
            const pid_t holder = shell ? shell->Pid() : otherRun->Pid();
            Command command = tool.CommandFor(
                "INSERT INTO lock_wait_marker VALUES (" + std::to_string(trial) + ") GO SELECT 1 GO SELECT 2",
                {"-o", folder + "/r.xml"});
            if (asNobody)
                command = AsUnprivileged(tool, command);
            const std::string err = tool.Path("err" + std::to_string(trial));
            Child run([&]() -> int {
                ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), STDERR_FILENO);
                // Kept by the exec: a run that neither writes nor ends is killed, and so is not waited for.
                ::alarm(60);
                Exec(command);
            });
            std::optional<std::pair<pid_t, std::string>> named;
            EXPECT_TRUE(WaitUntil([&] { return (named = NamedHolder(ReadFile(err), path)).has_value(); }, 20'000))
                << ReadFile(err);
            if (named) {
                const auto& [pid, program] = *named;
                EXPECT_THAT(holders, testing::Contains(program));
                EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/comm"), program + "\n");
                EXPECT_TRUE(pid == holder ||
                            ProcFileNumber("/proc/" + std::to_string(pid) + "/status", "PPid") == holder)
                    << pid;
            }
            if (shell) {
                shell->LetGo();
            } else {
                Release(otherRun->Pid());
                EXPECT_EQ(otherRun->Wait(), 0);
            }
            EXPECT_EQ(run.Wait(), 0);
            EXPECT_EQ(server.Sql("SELECT count(*) FROM lock_wait_marker WHERE trial = " + std::to_string(trial)), "1");
            // The insert's empty result, then each select's.
            EXPECT_EQ(ReadFile(folder + "/r.xml"),
                      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n</data>");
            EXPECT_EQ(ReadFile(folder + "/r-1.xml"), Xml("1"));
            EXPECT_EQ(ReadFile(folder + "/r-2.xml"), Xml("2"));
        }
    });
}

/// A signal that comes as a result is made, between its creation and its registration as unfinished, leaves no
/// file: an empty one would read as the result of a batch without rows. The writer is held at the open that makes
/// the file and signalled there; it makes the file as it goes on. A numbered name is made so too, and the result
/// finished before it stays whole. The signals of a fault's kind, sent with kill, wait as the others do, though a real
/// fault is never held back.
TEST(WrittenFiles, AreNotLeftEmptyWhenASignalComesAsTheyAreMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to trace a run that holds a password and so may not be traced by its own user";
    const struct {
        int signal;
        ExitStatus exitStatus;
        const char* made;
    } cases[] = {{SIGTERM, 3, "r.xml"},  {SIGHUP, 128 + SIGHUP, "r.xml"},
                 {SIGUSR1, 3, "r.xml"},  {SIGTERM, 3, "r-1.xml"},
                 {SIGSEGV, 3, "r.xml"},  {SIGBUS, 3, "r.xml"},
                 {SIGILL, 3, "r.xml"},   {SIGFPE, 3, "r.xml"},
                 {SIGTRAP, 3, "r.xml"},  {SIGSYS, 3, "r.xml"},
                 {SIGSEGV, 3, "r-1.xml"}};
    for (const auto& [signal, exitStatus, made] : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << signal << " at " << made);
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const std::unique_ptr<Child> run =
            StartBounded(tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", tool.Path("r.xml")}));
        ASSERT_TRUE(HoldAtTheMakingOf(run->Pid(), made));
        EXPECT_TRUE(SignalTheHeldWriter(run->Pid(), signal));
        EXPECT_EQ(run->Wait(), exitStatus);
        EXPECT_FALSE(Exists(tool.Path(made)));
        if (std::string_view(made) != "r.xml") {
            EXPECT_EQ(ReadFile(tool.Path("r.xml")), Xml("1"));
        }
    }
}

/// The thread of the process `pid` that waits for signals: the console watcher; or 0.
pid_t WatcherOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        uint64_t call = 0;
        if (std::ifstream(task.path() / "syscall") >> call && call == SYS_rt_sigtimedwait)
            return std::stoi(task.path().filename());
    }
    return 0;
}

/// Makes the thread `tid`, stopped by its tracer, jump to an address that nothing maps once it is let go, as a bad
/// function pointer would: a fault of that thread's own, which the kernel raises there. The system call it stopped
/// at or waited in is not made. False when it cannot.
bool JumpNowhere(pid_t tid) {
    constexpr uint64_t kUnmapped = 8;
    user_regs_struct registers{};
    if (::ptrace(PTRACE_GETREGS, tid, nullptr, &registers) != 0)
        return false;
    registers.rip = kUnmapped;
    registers.orig_rax = ~0ULL;
    return ::ptrace(PTRACE_SETREGS, tid, nullptr, &registers) == 0;
}

/// Stops the thread `tid` and has it fault once it is let go (JumpNowhere). False when it cannot.
bool ArmAFaultOn(pid_t tid) {
    int status = 0;
    return ::ptrace(PTRACE_SEIZE, tid, nullptr, 0) == 0 && ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0 &&
           ::waitpid(tid, &status, __WALL) == tid && JumpNowhere(tid);
}

/// A real fault of the writer while it holds the other ending signals back, at the open that makes a result, is not
/// held back with them: it reaches the crash path at once, which ends the run with exit 3, as any crash does.
TEST(WrittenFiles, FaultAtOnceWhileTheOtherSignalsWaitForAResultToBeMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to trace a run that holds a password and so may not be traced by its own user";
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const std::unique_ptr<Child> run = StartBounded(tool.CommandFor("SELECT 1", {"-o", tool.Path("r.xml")}));
    ASSERT_TRUE(HoldAtTheMakingOf(run->Pid(), "r.xml"));
    ASSERT_TRUE(JumpNowhere(run->Pid()));
    Release(run->Pid());
    EXPECT_EQ(run->Wait(), 3);
    EXPECT_FALSE(Exists(tool.Path("r.xml")));
}

/// A fault on the thread that watches for console signals is handled as any crash is: the result being written is
/// removed, or emptied where it was the user's own, and the run ends with exit 3. The writer is held while the
/// watcher is made to fault, and both are let go, the writer first, so that no debugger is attached at the fault.
TEST(WrittenFiles, AreNotLeftCutWhenTheWatcherThreadFaults) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to trace a run that holds a password and so may not be traced by its own user";
    for (const Place place : {Place::New, Place::OwnFile}) {
        SCOPED_TRACE(static_cast<int>(place));
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const auto [written, given] = LayOut(tool, place);
        struct stat before {};
        ::stat(written.c_str(), &before);
        Command command = tool.CommandFor("SELECT repeat('x', 1000) FROM generate_series(1, 30000)", {"-o", given});
        const std::unique_ptr<Child> run = StartBounded(command);
        ASSERT_TRUE(HoldAtAWriteInto(run->Pid(), written));
        const pid_t watcher = WatcherOf(run->Pid());
        ASSERT_NE(watcher, 0);
        ASSERT_TRUE(ArmAFaultOn(watcher));
        Release(run->Pid());
        Release(watcher);
        EXPECT_EQ(run->Wait(), 3);
        ExpectNothingCutAt(tool, place, written, before);
    }
}

}  // namespace
}  // namespace support

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/dbexec/postgres_tool.h"

namespace support {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

/// The document of a result of `SELECT <value>`.
std::string Xml(const std::string& value, const std::string& column = "?column?") {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n<record>\n <field name=\"" + column +
           "\" value=\"" + value + "\" />\n</record>\n</data>";
}

void Link(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

/// A link at the given name that leads to one of its own numbered names, where a later result goes, by whatever way:
/// the run is refused before it connects, and nothing is written. Where the result and a numbered name are two names
/// of one file, or the link leads to that name in another folder, every result is kept in a file of its own.
TEST(NumberedResults, ALinkAtTheResultToOneOfItsNumberedNamesNeverLosesAResult) {
    struct Case {
        const char* what;
        /// Lays out the folder of "r.xml" before the run.
        std::function<void(const std::string& folder)> layOut;
        /// The numbered name that the link leads to, for a run refused before it connects; none for a run that writes
        /// every result.
        const char* refusedAt;
        /// Where the four results, 0 to 3, are then, by their names in the folder.
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"r.xml -> r-1.xml", [](const std::string& f) { Link("r-1.xml", f + "/r.xml"); }, "r-1.xml", {}},
        {"r.xml -> r-2.xml, an earlier run's",
         [](const std::string& f) {
             WriteFile(f + "/r-2.xml", "kept");
             Link("r-2.xml", f + "/r.xml");
         },
         "r-2.xml",
         {}},
        {"r.xml -> d/r-1.xml, d -> .",
         [](const std::string& f) {
             Link(".", f + "/d");
             Link("d/r-1.xml", f + "/r.xml");
         },
         "r-1.xml",
         {}},
        {"r.xml -> the whole path of r-3.xml",
         [](const std::string& f) { Link(f + "/r-3.xml", f + "/r.xml"); },
         "r-3.xml",
         {}},
        {"r.xml and r-1.xml, two names of one file",
         [](const std::string& f) {
             WriteFile(f + "/r.xml", "kept");
             ASSERT_EQ(::link((f + "/r.xml").c_str(), (f + "/r-1.xml").c_str()), 0);
         },
         nullptr,
         {"r.xml", "r-1.xml", "r-2.xml", "r-3.xml"}},
        {"r.xml -> o/r-1.xml, in another folder",
         [](const std::string& f) {
             std::filesystem::create_directory(f + "/o");
             Link("o/r-1.xml", f + "/r.xml");
         },
         nullptr,
         {"o/r-1.xml", "r-1.xml", "r-2.xml", "r-3.xml"}},
    };
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS numbered_marker (trial int)");
    int trial = 0;
    for (const bool asNobody : {false, true}) {
        if (asNobody && ::geteuid() != 0)
            continue;
        const Tool tool(PostgresDatabase() + PostgresLogin());
        if (asNobody)
            HandToUnprivileged(tool);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (asNobody ? ", as nobody" : ""));
            const std::string folder = tool.Path("t" + std::to_string(++trial));
            std::filesystem::create_directory(folder);
            c.layOut(folder);
            if (asNobody)
                GiveToUnprivilegedUser(folder);
            std::map<std::string, std::string> before;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                before[entry.path()] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                                          : ReadFile(entry.path());
            Command command = tool.CommandFor("INSERT INTO numbered_marker VALUES (" + std::to_string(trial) +
                                                  ") RETURNING 0 GO SELECT 1 GO SELECT 2 GO SELECT 3",
                                              {"-o", folder + "/r.xml"});
            if (asNobody)
                command = AsUnprivileged(tool, command);
            const RunResult result = RunBounded(command);
            const std::string marked =
                server.Sql("SELECT count(*) FROM numbered_marker WHERE trial = " + std::to_string(trial));
            if (c.refusedAt) {
                EXPECT_THAT(result, FailedWith("1187 ('The result file '" + folder + "/r.xml' leads to '" + folder +
                                               "/" + c.refusedAt +
                                               "', the name of a later result of the run: no result is written over "
                                               "another')"));
                EXPECT_THAT(result.out, StartsWith("Checking arguments...FAILED - "));
                EXPECT_EQ(marked, "0");
                std::map<std::string, std::string> after;
                for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                    after[entry.path()] = entry.is_symlink()
                                              ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                              : ReadFile(entry.path());
                EXPECT_EQ(after, before);
                continue;
            }
            EXPECT_THAT(result, Succeeded());
            EXPECT_EQ(marked, "1");
            for (size_t at = 0; at < c.results.size(); ++at)
                EXPECT_EQ(ReadFile(folder + "/" + c.results[at]), Xml(std::to_string(at))) << c.results[at];
        }
    }
}

/// A folder that the database server may look into, as it runs as another user.
class SharedSignal {
public:
    SharedSignal() { std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0755)); }

    std::string Path() const { return m_dir.Path("go"); }
    void Give() const { WriteFile(Path(), ""); }

private:
    TempDir m_dir;
};

/// The given name made a link to the first numbered name after the check of the arguments, while the first batch
/// runs: the first result goes through it, and the second, which would write over it, fails the run at its open, so
/// the first stays whole.
TEST(NumberedResults, ANumberedResultThatReachesTheFirstResultsFileFailsAtItsOpen) {
    const PostgresServer& server = PostgresServer::Shared();
    // Holds the batch that calls it until the file at `path` is there.
    server.Sql(
        "CREATE OR REPLACE FUNCTION numbered_wait(path text) RETURNS int AS $$ BEGIN WHILE pg_stat_file(path, "
        "true) IS NULL LOOP PERFORM pg_sleep(0.01); END LOOP; RETURN 1; END $$ LANGUAGE plpgsql");
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const SharedSignal signal;
    const std::string given = tool.Path("r.xml");
    const Command command =
        tool.CommandFor("SELECT numbered_wait('" + signal.Path() + "') AS n GO SELECT 2 GO SELECT 3", {"-o", given});
    std::future<RunResult> run = std::async(std::launch::async, [&] { return RunBounded(command); });
    const bool waits = WaitUntil(
        [&] {
            return server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'SELECT numbered_wait(%'") == "1";
        },
        20'000);
    Link("r-1.xml", given);
    signal.Give();
    const RunResult result = run.get();
    ASSERT_TRUE(waits);
    EXPECT_THAT(result, FailedWith("1187 ('The result file '" + tool.Path("r-1.xml") +
                                   "' is the file that the first result, '" + given +
                                   "', went into: a result is never written into it')"));
    EXPECT_THAT(result.out, HasSubstr("Connecting database server...OK"));
    EXPECT_EQ(ReadFile(tool.Path("r-1.xml")), Xml("1", "n"));
    EXPECT_FALSE(Exists(tool.Path("r-2.xml")));
}

/// A given name as long as a name may be, whose numbered names are too long for the file system: the check of their
/// locks stops at the first, which cannot be looked at, and the run writes its first result; a second result fails the
/// run at its open, naming its file, and the first stays whole.
TEST(NumberedResults, ThatAreTooLongToLookAtEndTheCheckOfTheirLocks) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const std::string given = tool.Path(std::string(251, 'r') + ".xml");
    const std::string numbered = tool.Path(std::string(251, 'r') + "-1.xml");
    EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1", {"-o", given})), Succeeded());
    EXPECT_EQ(ReadFile(given), Xml("1"));
    const RunResult result = RunBounded(tool.CommandFor("SELECT 2 GO SELECT 3", {"-o", given}));
    EXPECT_THAT(result, FailedWith("Error 1181/0x6f ('System error 0x6F (File name too long)') occured while opening "
                                   "file '" +
                                   numbered + "'"));
    EXPECT_EQ(ReadFile(given), Xml("2"));
}

/// The given name made a link, after the check of the arguments and while the first batch runs, to a file of the run:
/// the script, the log, the trace, or standard output through its descriptor while a log takes the lines. The first
/// result is judged by what stands at its name when it opens, as the numbered ones are: it fails the run there (1187),
/// and nothing of a document goes into that file. As root and as "nobody", whose own link it then is.
TEST(NumberedResults, AFirstResultThatReachesAFileOfTheRunFailsAtItsOpen) {
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql(
        "CREATE OR REPLACE FUNCTION numbered_wait(path text) RETURNS int AS $$ BEGIN WHILE pg_stat_file(path, "
        "true) IS NULL LOOP PERFORM pg_sleep(0.01); END LOOP; RETURN 1; END $$ LANGUAGE plpgsql");
    const struct {
        const char* what;
        /// In the tool's folder, or a name that stands for a descriptor.
        const char* target;
        const char* named;
        bool asNobody;
    } cases[] = {
        {"the script", "script.sql", "the script 'PATH'", false},
        {"the log", "run.log", "the log file 'PATH'", false},
        {"the trace", "t.log", "the trace file", false},
        {"standard output", "/dev/stdout", "standard output", false},
        {"the script, as nobody", "script.sql", "the script 'PATH'", true},
        {"the log, as nobody", "run.log", "the log file 'PATH'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && ::geteuid() != 0)
            continue;
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const SharedSignal signal;
        const std::string given = tool.Path("r.xml");
        const std::string log = tool.Path("run.log");
        const std::string trace = tool.Path("t.log");
        const std::string target = c.target[0] == '/' ? c.target : tool.Path(c.target);
        const std::string script = "SELECT numbered_wait('" + signal.Path() + "') AS n GO SELECT 2";
        Command command = tool.CommandFor(script, {"-o", given, "-logfile", log, "-tl", "1", "-tf", trace});
        if (c.asNobody) {
            HandToUnprivileged(tool);
            command = AsUnprivileged(tool, command);
        }
        std::future<RunResult> run = std::async(std::launch::async, [&] { return RunBounded(command); });
        const bool waits = WaitUntil(
            [&] {
                return server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'SELECT numbered_wait(%'") ==
                       "1";
            },
            20'000);
        Child linker([&] {
            if (c.asNobody)
                DropPrivileges();
            return ::symlink(target.c_str(), given.c_str());
        });
        EXPECT_EQ(linker.Wait(), 0);
        signal.Give();
        const RunResult result = run.get();
        ASSERT_TRUE(waits);
        std::string named = c.named;
        if (const size_t at = named.find("PATH"); at != std::string::npos)
            named.replace(at, 4, target);
        EXPECT_EQ(result.status, 4) << result.out << result.err;
        EXPECT_EQ(ReadFile(tool.Path("script.sql")), script);
        EXPECT_THAT(ReadFile(log),
                    testing::AllOf(testing::StartsWith("Checking arguments...OK\n"),
                                   testing::EndsWith("Saving results...\nFAILED - 1187 ('The result file '" + given +
                                                     "' is " + named + ": a result is never written into it')\n")));
        for (const std::string& file : {log, trace})
            EXPECT_THAT(ReadFile(file), testing::Not(testing::HasSubstr("<?xml"))) << file;
        EXPECT_THAT(result.out, testing::Not(testing::HasSubstr("<?xml")));
        EXPECT_FALSE(Exists(tool.Path("r-1.xml")));
    }
}

/// The calls of a whole rerun of `results` one-row batches over the files of the run before at `folder`/r.xml, not
/// counting the allocator's, which differ from build to build.
long CallsOfARerun(const Tool& tool, const std::string& folder, int results) {
    std::string script;
    for (int result = 0; result < results; ++result)
        script += "SELECT 1 GO ";
    std::filesystem::create_directories(folder);
    const Command command = tool.CommandFor(script, {"-o", folder + "/r.xml"});
    EXPECT_THAT(Run(command), Succeeded());
    Command traced = command;
    const std::string counts = tool.Path("counts");
    traced.argv =
        Texts{"strace", "-f", "-qq", "-c", "-e", "trace=!mmap,munmap,mremap,madvise,mprotect,brk", "-o", counts} +
        traced.argv;
    // The leak check does not work under a tracer.
    traced.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    EXPECT_THAT(Run(traced), Succeeded());
    EXPECT_EQ(ReadFile(folder + "/r-" + std::to_string(results - 1) + ".xml"), Xml("1"));
    std::ifstream table(counts);
    for (std::string line; std::getline(table, line);) {
        // "100.00    0.012345           3      4567        89 total", the errors' column only where there are any.
        std::istringstream words(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
        if (columns.size() >= 5 && columns.back() == "total")
            return std::stol(columns[3]);
    }
    ADD_FAILURE() << "no total in " << ReadFile(counts);
    return 0;
}

/// What a result costs a rerun over the results of the run before, all of it: the check of its lock before the run
/// connects, its open, its batch and its progress lines, as the difference between reruns of 40 and 80 results.
long CallsAResultOfARerun(const Tool& tool, const std::string& folder) {
    constexpr int kResults = 40;
    return (CallsOfARerun(tool, folder + "/twice", 2 * kResults) - CallsOfARerun(tool, folder + "/once", kResults)) /
           kResults;
}

/// A rerun over many results of the run before costs no more calls a result fifteen folders deeper, and no more than
/// the build before the check of their locks, whose rerun cost 31 calls a result: neither the check nor the open walks
/// a numbered name's path.
TEST(NumberedResults, ARerunOverEarlierResultsCostsTheSameCallsAResultAtAnyDepth) {
    constexpr long kMostCalls = 31;
    const Tool tool(PostgresDatabase() + PostgresLogin());
    std::string deep = tool.Path("deep");
    for (int level = 0; level < 15; ++level)
        deep += "/d" + std::to_string(level);
    const long shallow = CallsAResultOfARerun(tool, tool.Path("shallow"));
    const long deeper = CallsAResultOfARerun(tool, deep);
    // A walk of the path would cost a call or more a folder; a wait of a thread (a futex, a poll) may fall either way.
    EXPECT_LE(deeper, shallow + 1) << "fifteen folders deeper";
    EXPECT_LE(shallow, kMostCalls);
    EXPECT_LE(deeper, kMostCalls);
    RecordProperty("callsAResult", std::to_string(shallow) + " shallow, " + std::to_string(deeper) + " deeper");
}

}  // namespace
}  // namespace support

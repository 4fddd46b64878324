#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "tests/apps/dbexec/postgres_tool.h"

namespace support {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

/// What a refused run leaves of its failure line: where the user reads it, if anywhere.
enum class Told { OnStandardOutput, OnStandardError, Nowhere };

/// A slip of the hand that makes an output of the run meet the script or a result. The scene holds the script,
/// script.sql, and an earlier run's results r.xml, r-1.xml and r-2.xml; the run writes at -o r.xml.
struct Slip {
    const char* what;
    bool asNobody;
    /// Options beyond the script, the connection and "-o r.xml"; PATH stands for the folder of the scene.
    Texts options;
    /// A shell line around the program, "$@" standing for it, $DIR for the folder.
    const char* shell;
    /// The line of the refusal, PATH standing for the folder.
    std::string refusal;
    Told told;
    /// The trace's file, the name that "-tf" gives, which the run leaves as it stands and goes beside; none without.
    const char* traceAt = nullptr;
    /// The shell empties the script before the run starts (`> script.sql`).
    bool emptiedByTheShell = false;
    /// What the trace's file meets, where that is not what the refusal tells.
    std::string traceMeets = {};
    /// What standard error says of a trace that has no place at all, PATH standing for the folder.
    std::string traceNowhere = {};
    /// Standard error is on the script, and takes nothing.
    bool errorOnTheScript = false;
};

std::string InFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at + folder.size()))
        text.replace(at, 4, folder);
    return text;
}

/// Every regular file of the folder with what it holds, but the program's copy that a run as "nobody" needs.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name != "dbexec2" && entry.is_regular_file())
            files[name] = ReadFile(entry.path());
    }
    return files;
}

/// What the trace and standard error say of a trace that went `beside` its name `given`, as it met what `refusal`
/// tells.
std::string TraceBesideLine(const std::string& given, std::string refusal, const std::string& beside) {
    refusal.front() = static_cast<char>(std::tolower(refusal.front()));
    return "The trace file '" + given + "' was not written to: " + refusal +
           ". It is left as it stands, and the trace goes to '" + beside + "'";
}

/// The trace of the refused run, in the one file that it made, `beside` the name it was given: owner-only, with what
/// kept it from the name as its first line, its header, and the failure.
void ExpectTheTraceBeside(const std::string& folder, const std::string& given,
                          const std::map<std::string, std::string>& before, const std::string& refusal,
                          std::string& beside) {
    const std::string extension = std::filesystem::path(given).extension();
    const std::string stem = std::filesystem::path(given).stem();
    std::map<std::string, std::string> made;
    for (const auto& [name, text] : FilesIn(folder)) {
        if (!before.contains(name))
            made[name] = text;
    }
    ASSERT_EQ(made.size(), 1U);
    const auto& [name, text] = *made.begin();
    EXPECT_THAT(name, AllOf(StartsWith(stem + "-"), testing::EndsWith(extension)));
    EXPECT_EQ(name.size(), stem.size() + 7 + extension.size());
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/" + name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    beside = folder + "/" + name;
    EXPECT_THAT(text.substr(0, text.find('\n')),
                AllOf(StartsWith("\xEF\xBB\xBF"), EndsWith(TraceBesideLine(folder + "/" + given, refusal, beside))));
    EXPECT_THAT(text, AllOf(HasSubstr("\n================================= Trace Log File. Pid="), HasSubstr("1187"),
                            HasSubstr(". Closed - ")));
}

/// A run refused because one of its outputs meets the script or a result writes nothing into either, nor into any
/// earlier result that it would write over: not its log, not its trace, not its refusal. It fails before it
/// connects (1187, nothing committed); its failure line goes to a standard stream that reaches neither, or nowhere,
/// and the exit code tells; a trace asked for goes to a new owner-only file beside its name. Afterwards the folder
/// holds what it held, byte for byte, and the trace's new file alone besides.
TEST(Refusals, WriteNothingIntoTheScriptOrAResult) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user";
    const PostgresServer& server = PostgresServer::Shared();
    server.Sql("CREATE TABLE IF NOT EXISTS refusal_marker (trial int)");
    const std::string noScript = "' are one file: nothing is ever written into the script";
    const std::string alone = "' are one file: a result file holds its document alone";
    const std::string script = "the script 'PATH/script.sql";
    const Slip slips[] = {
        {"both streams appended to the script",
         false,
         {},
         R"("$@" >> "$DIR/script.sql" 2>&1)",
         "Standard output and " + script + noScript,
         Told::Nowhere},
        {"both streams appended to the script, as nobody",
         true,
         {},
         R"("$@" >> "$DIR/script.sql" 2>&1)",
         "Standard output and " + script + noScript,
         Told::Nowhere},
        {"both streams appended to the script, and an option refused, whose usage text goes nowhere either",
         false,
         {"-x"},
         R"("$@" >> "$DIR/script.sql" 2>&1)",
         "",
         Told::Nowhere},
        {"standard output put on the script",
         false,
         {},
         R"("$@" > "$DIR/script.sql")",
         "Standard output and " + script + noScript,
         Told::OnStandardError,
         nullptr,
         true},
        {"standard error appended to the script",
         false,
         {},
         R"("$@" 2>> "$DIR/script.sql")",
         "Standard error and " + script + noScript,
         Told::OnStandardOutput},
        {"-logfile at the script",
         false,
         {"-logfile", "PATH/script.sql"},
         nullptr,
         "The log file 'PATH/script.sql' and " + script + noScript,
         Told::OnStandardOutput},
        {"-logfile at the earlier result",
         false,
         {"-logfile", "PATH/r.xml"},
         nullptr,
         "The result file 'PATH/r.xml' and the log file 'PATH/r.xml" + alone,
         Told::OnStandardOutput},
        {"-logfile at an earlier numbered result",
         false,
         {"-logfile", "PATH/r-1.xml"},
         nullptr,
         "The result file 'PATH/r-1.xml' and the log file 'PATH/r-1.xml" + alone,
         Told::OnStandardOutput},
        {"standard output appended to an earlier numbered result",
         false,
         {},
         R"("$@" >> "$DIR/r-2.xml")",
         "The result file 'PATH/r-2.xml' and standard output are one file: a result file holds its document alone",
         Told::OnStandardError},
        {"standard error appended to an earlier numbered result, standard output into a pipe",
         false,
         {},
         R"("$@" 2>> "$DIR/r-1.xml" | cat; exit "${PIPESTATUS[0]}")",
         "The result file 'PATH/r-1.xml' and standard error are one file: a result file holds its document alone",
         Told::OnStandardOutput},
        {"-tf at a descriptor appended to the script, which has no folder to go beside",
         false,
         {"-tl", "1", "-tf", "/dev/fd/5"},
         R"("$@" 5>> "$DIR/script.sql")",
         "The trace file '/dev/fd/5' and " + script + noScript,
         Told::OnStandardOutput,
         nullptr,
         false,
         {},
         "The trace file '/dev/fd/5' was not written to: another output reaches it, " + script +
             "', and descriptor 5, which it leads to, has no folder to make a file beside it in; there is no "
             "trace.\n"},
        {"-tf at the script",
         false,
         {"-tf", "PATH/script.sql"},
         nullptr,
         "The trace file 'PATH/script.sql' and " + script + noScript,
         Told::OnStandardOutput,
         "script.sql"},
        {"-tf at the earlier result",
         false,
         {"-tf", "PATH/r.xml"},
         nullptr,
         "The result file 'PATH/r.xml' and the trace file 'PATH/r.xml" + alone,
         Told::OnStandardOutput,
         "r.xml"},
        {"-tf at an earlier numbered result",
         false,
         {"-tf", "PATH/r-1.xml"},
         nullptr,
         "The result file 'PATH/r-1.xml' and the trace file 'PATH/r-1.xml" + alone,
         Told::OnStandardOutput,
         "r-1.xml"},
        {"-tf at an earlier numbered result, as nobody",
         true,
         {"-tf", "PATH/r-1.xml"},
         nullptr,
         "The result file 'PATH/r-1.xml' and the trace file 'PATH/r-1.xml" + alone,
         Told::OnStandardOutput,
         "r-1.xml"},
        {"-tf at an earlier numbered result, and standard error appended to the script",
         false,
         {"-tf", "PATH/r-2.xml"},
         R"("$@" 2>> "$DIR/script.sql")",
         "Standard error and " + script + noScript,
         Told::OnStandardOutput,
         "r-2.xml",
         false,
         "The result file 'PATH/r-2.xml' and the trace file 'PATH/r-2.xml" + alone,
         {},
         true},
    };
    int trial = 0;
    for (const Slip& slip : slips) {
        for (const char* level : {"1", "7"}) {
            if (!slip.traceAt && level == std::string("7"))
                continue;
            SCOPED_TRACE(std::string(slip.what) + (slip.traceAt ? std::string(" at -tl ") + level : ""));
            const std::string marker = std::to_string(++trial);
            const Tool tool;
            const std::string folder = tool.Path("").substr(0, tool.Path("").size() - 1);
            WriteFile(tool.Path("script.sql"),
                      "INSERT INTO refusal_marker VALUES (" + marker + ") GO SELECT 1 GO SELECT 2 GO SELECT 3");
            for (const char* earlier : {"r.xml", "r-1.xml", "r-2.xml"})
                WriteFile(tool.Path(earlier), std::string("<earlier result ") + earlier + "/>");
            if (slip.asNobody)
                HandToUnprivileged(tool);
            Texts options = Texts{"-i", tool.Path("script.sql")} + PostgresDatabase() + PostgresLogin() +
                            Texts{"-o", tool.Path("r.xml")} + (slip.traceAt ? Texts{"-tl", level} : Texts{});
            for (const std::string& option : slip.options)
                options.push_back(InFolder(option, folder));
            Command command = tool.CommandWith(options);
            if (slip.shell)
                command.argv = Texts{"bash", "-c", slip.shell, "bash"} + command.argv;
            command.environment.push_back("DIR=" + folder);
            if (slip.asNobody)
                command = AsUnprivileged(tool, command);
            std::map<std::string, std::string> before = FilesIn(folder);
            if (slip.emptiedByTheShell)
                before["script.sql"] = "";

            const RunResult result = RunBounded(command);
            EXPECT_EQ(result.status, 4) << result.out << result.err;
            EXPECT_EQ(server.Sql("SELECT count(*) FROM refusal_marker WHERE trial = " + marker), "0");
            const std::string failure =
                "Checking arguments...FAILED - 1187 ('" + InFolder(slip.refusal, folder) + "')\n";
            EXPECT_EQ(result.out, slip.told == Told::OnStandardOutput ? failure : "");
            const std::string onError = slip.told == Told::OnStandardError ? failure : "";
            std::map<std::string, std::string> after = FilesIn(folder);
            if (slip.traceAt) {
                const std::string meets = InFolder(slip.traceMeets.empty() ? slip.refusal : slip.traceMeets, folder);
                std::string beside;
                ExpectTheTraceBeside(folder, slip.traceAt, before, meets, beside);
                const std::string told = TraceBesideLine(folder + "/" + slip.traceAt, meets, beside) + ".\n";
                EXPECT_EQ(result.err, slip.errorOnTheScript ? "" : told + onError);
                std::erase_if(after, [&](const auto& file) { return !before.contains(file.first); });
            } else {
                EXPECT_EQ(result.err, InFolder(slip.traceNowhere, folder) + onError);
            }
            EXPECT_EQ(after, before);
        }
    }
}

/// A trace whose file is the script, in a folder where the user may make no file beside it, is nowhere; standard
/// error says so, and the script stays as it was.
TEST(Refusals, ATraceWithNoPlaceBesideItsNameSaysSo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user against a folder of root's";
    const Tool tool;
    HandToUnprivileged(tool);
    const std::string script = SharedFolder(tool, "roots", 0755) + "/script.sql";
    WriteFile(script, "SELECT 1");
    const Command command = tool.CommandWith(Texts{"-i", script} + PostgresDatabase() + PostgresLogin() +
                                             Texts{"-o", tool.Path("r.xml"), "-tl", "1", "-tf", script});
    const RunResult result = RunBounded(AsUnprivileged(tool, command));
    const std::string meets = "the trace file '" + script + "' and the script '" + script +
                              "' are one file: nothing is ever written into the script";
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "The trace file '" + script + "' was not written to: " + meets +
                              ". No file can be made beside it (Permission denied); there is no trace.\n");
    EXPECT_EQ(ReadFile(script), "SELECT 1");
    EXPECT_EQ(FilesIn(tool.Path("roots")).size(), 1U);
}

}  // namespace
}  // namespace support

/*
 * Builds command lines for the program under test, runs them and reads back what they wrote. A
 * Tool puts the script into its folder and joins its path with the connection options and
 * environment into a Command; the run's result files are then found by number in the same folder.
 * Around this stand runs with a time limit, under a test name server or as another user, and
 * matchers that judge the exit status and the failure line. The longer checks combine these pieces
 * for whichever server the caller's connection names.
 */
#include "tests/apps/dbexec/tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tests/support/connect_deadline.h"

namespace support {

Texts operator+(Texts first, const Texts& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string Tool::Program() {
    return DBEXEC2_PROGRAM;
}

Command Tool::CommandWith(const Texts& arguments) const {
    return {.argv = Texts{Program()} + arguments, .environment = m_environment};
}

// Each call overwrites the same script.sql, so a command must have run before the next one is
// built from the same Tool.
Command Tool::CommandFor(const std::string& script, const Texts& more) const {
    WriteFile(Path("script.sql"), script);
    return CommandWith(Texts{"-i", Path("script.sql")} + m_connection + more);
}

RunResult Tool::Execute(const std::string& script, const Texts& more) const {
    return Run(CommandFor(script, more));
}

RunResult Tool::Query(const std::string& script, const Texts& more) const {
    return Execute(script, Texts{"-o", ResultPath()} + more);
}

// Number 0 has no suffix: 0 gives result.xml, 2 gives result-2.xml.
std::string Tool::ResultPath(int number) const {
    return Path(number == 0 ? "result.xml" : "result-" + std::to_string(number) + ".xml");
}

// Counts up to the first gap: with result.xml and result-2.xml but no result-1.xml the answer is
// 1.
int Tool::ResultCount() const {
    int count = 0;
    while (Exists(ResultPath(count)))
        ++count;
    return count;
}

// Reads values by plain text search, so xmllint first checks that the document is well formed; its
// `--huge` lifts the parser's size limits. Values come back still escaped, `&lt;` staying as it
// is.
Texts Tool::Values(int number) const {
    EXPECT_THAT(Run({{"xmllint", "--noout", "--huge", ResultPath(number)}}), Succeeded());
    // The leading quote closes the attribute before, so only a `value` that follows another
    // attribute counts. In `name="a" value="7"` the search stops at the quote after a, skips nine
    // characters and reads 7 up to the next quote.
    constexpr std::string_view kMark = "\" value=\"";
    const std::string xml = ReadFile(ResultPath(number));
    Texts values;
    for (size_t at = xml.find(kMark); at != std::string::npos; at = xml.find(kMark, at)) {
        at += kMark.size();
        values.push_back(xml.substr(at, xml.find('"', at) - at));
    }
    return values;
}

// Kills a run that hangs after 20 seconds, with KILL because a program can neither catch nor
// ignore it.
RunResult RunBounded(Command command) {
    command.argv = Texts{"timeout", "-s", "KILL", "20"} + command.argv;
    return Run(command);
}

// The name server is set up in a child process, so that the test's own look-ups stay as they were.
// Memory written there does not reach the parent, so the output travels through files and the
// status as the child's result.
RunResult RunWithNameServer(const NameServer& names, const Command& command) {
    const TempDir dir;
    const std::string out = dir.Path("out");
    const std::string err = dir.Path("err");
    Child child([&] {
        names.UseInThisProcess("");
        const RunResult result = RunBounded(command);
        WriteFile(out, result.out);
        WriteFile(err, result.err);
        return result.status;
    });
    // The files are complete only once the child has ended, so the wait comes before reading them.
    const ExitStatus status = child.Wait();
    return {status, ReadFile(out), ReadFile(err)};
}

void ExpectALiveAddressPastASilentOneAndAnUnknownNameAfterOneLookUp(Texts connection, int livePort, char separator,
                                                                    const std::string& unknownLine) {
    SilentThenLive addresses(livePort, 8);
    // Element 1 is the address, so `connection` must begin with "-s" and its value.
    connection.at(1) = std::string(kTestName) + separator + std::to_string(addresses.Port());
    const Tool named{connection};
    const NameServer names({.addresses = addresses.Addresses()});
    EXPECT_THAT(RunWithNameServer(names, named.CommandFor("SELECT 7", {"-o", named.ResultPath()})), Succeeded());
    EXPECT_EQ(named.Values(), Texts{"7"});
    // The run's later connects, which check the server and then run the batches, go first where its first one
    // logged in.
    EXPECT_EQ(addresses.SilentConnects(), 1);

    // The variable limits the run to one attempt; repeated attempts could ask again and spoil the
    // count of questions.
    Tool once{connection};
    once.SetVariable("ZQVT_UNIT_TEST=1");
    const NameServer unknown({.addresses = {}, .noSuchName = true});
    EXPECT_THAT(RunWithNameServer(unknown, once.CommandFor("SELECT 7")), FailedWith(unknownLine));
    EXPECT_EQ(unknown.QuestionsFor(kTestName), kQuestionsOfOneLookUp);
}

// Sends one run to a name that leads to both servers, and reports its outcome with the connects
// that each server saw. As above, `connection` must begin with "-s" and the address.
TwoAddressRun RunOnTwoServers(Texts connection, int firstPort, int secondPort, char separator) {
    const TwoServers servers(firstPort, secondPort);
    connection.at(1) = std::string(kTestName) + separator + std::to_string(servers.Port());
    Tool named{connection};
    named.SetVariable("ZQVT_UNIT_TEST=1");
    const NameServer names({.addresses = servers.Addresses()});
    TwoAddressRun result{RunWithNameServer(names, named.CommandFor("SELECT 7"))};
    // Read after the run has ended, so that the counts take in its connects.
    result.firstConnects = servers.FirstConnects();
    result.secondConnects = servers.SecondConnects();
    return result;
}

// For each case one option's value is replaced and the program run twice, without and with a log
// file. The masked form must appear where the run or the server quotes it, and neither the typed
// text nor its secret part may appear in the console output, the log or the trace.
void ExpectTypedSecretsHiddenAndOtherTextWhole(const Texts& connection) {
    using testing::HasSubstr;
    const auto lower = [](std::string text) {
        // The parameter is unsigned because std::tolower is undefined for negative values, which a
        // plain char may have.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const struct {
        std::string option, typed;
        std::string shown;  // in lower case, as the server (in the trace) or the run (also in the console) quotes it
        Texts hidden;       // what no output holds, in lower case
    } cases[] = {
        {"-d", "nosuchdb;password=1", "nosuchdb;password=***", {"password=1"}},
        {"-d", "nosuchdb;password=t", "nosuchdb;password=***", {"password=t"}},
        {"-d", "nosuchdb password = Zq", "nosuchdb password = ***", {"= zq"}},
        {"-u", "App;PASSWORD=Zq", "app;password=***", {"password=zq"}},
        {"-d", "nosuchdb;\"Password\"='Long Secret9'", "nosuchdb;\"password\"=***", {"long secret9"}},
        {"-u", "app Pwd = LongSecret9", "app pwd = ***", {"longsecret9"}},
        {"-s", "app:+zq@db", "invalid port value '***@db'", {"+zq", "'+'"}},
    };
    Tool tool;
    const std::string script = tool.Path("s1963.sql");
    const std::string result = tool.Path("r1.xml");
    WriteFile(script, "SELECT 1");
    for (const auto& [option, typed, shown, hidden] : cases) {
        SCOPED_TRACE(option + " " + typed);
        // The option must be present in `connection`, since the element after the match is
        // overwritten without a check.
        Texts arguments = connection;
        *(std::find(arguments.begin(), arguments.end(), option) + 1) = typed;
        // These options go in front because the trace check below expects the command line to open
        // with them.
        arguments = Texts{"-i", script, "-o", result, "-tl", "7", "-tf", tool.Path("t.log")} + arguments;
        std::filesystem::remove(tool.Path("t.log"));
        const RunResult console = RunBounded(tool.CommandWith(arguments));
        EXPECT_EQ(console.status, 4);
        // Read before the second run, which is given the same trace file.
        const std::string trace = ReadFile(tool.Path("t.log"));
        const RunResult logged = RunBounded(tool.CommandWith(arguments + Texts{"-logfile", tool.Path("l.log")}));
        const std::string log = ReadFile(tool.Path("l.log"));
        // The run refuses a bad port itself, before the command line is traced; the server quotes the others.
        if (option == "-s") {
            EXPECT_THAT(lower(console.out), HasSubstr(shown));
            EXPECT_THAT(lower(log), HasSubstr(shown));
        } else {
            EXPECT_THAT(console.out, HasSubstr("Initializing basic libraries...OK\n"));
            EXPECT_THAT(trace, HasSubstr("`-i " + script + " -o " + result + " -tl 7"));
            EXPECT_THAT(trace, HasSubstr("-s " + connection.at(1) + " "));
        }
        EXPECT_THAT(lower(trace), HasSubstr(shown));
        for (const std::string& text : {console.out + console.err, logged.out + logged.err, log, trace}) {
            EXPECT_EQ(lower(text).find(lower(typed)), std::string::npos) << text;
            // The whole typed text is not enough to search for: a message quoting only '+zq' would
            // lack "app:+zq@db" and still give the secret away.
            for (const std::string& secret : hidden)
                EXPECT_EQ(lower(text).find(secret), std::string::npos) << secret << '\n' << text;
        }
        // Removed so that the next case reads only what its own run logged.
        std::filesystem::remove(tool.Path("l.log"));
    }
}

// mkdir's mode is cut by the umask, which would turn 0777 into 0755 under 022; chmod then sets the
// exact mode. A folder that already exists is an error and throws.
std::string SharedFolder(const Tool& tool, const std::string& name, unsigned mode) {
    const std::string folder = tool.Path(name);
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), mode) != 0)
        throw std::system_error(errno, std::generic_category(), folder);
    return folder;
}

// Call once for each Tool: copy_file throws when the copy is already there. The copy is made
// first, so that it is in the folder when that is handed over.
void HandToUnprivileged(const Tool& tool) {
    std::filesystem::copy_file(Tool::Program(), tool.Path("dbexec2"));
    GiveToUnprivilegedUser(tool.Path(""));
}

// Needs HandToUnprivileged to have made the copy. Every argument is compared, not just the first,
// as the program may stand behind a shell and its script.
Command AsUnprivileged(const Tool& tool, Command command) {
    for (std::string& argument : command.argv) {
        if (argument == Tool::Program())
            argument = tool.Path("dbexec2");
    }
    command.unprivileged = true;
    return command;
}

testing::Matcher<RunResult> Succeeded() {
    return testing::Field("status", &RunResult::status, 0);
}

// Demands status 4 and exactly one "FAILED - " on standard output: the first and last finds must
// coincide. None or two give an empty text, which Ne("") rejects, so FailedWith("") still requires
// a failure line, whatever it says.
testing::Matcher<RunResult> FailedWith(const std::string& text) {
    const auto failureLine = [](const RunResult& result) {
        const size_t at = result.out.find("FAILED - ");
        return at != std::string::npos && at == result.out.rfind("FAILED - ") ? result.out.substr(at) : "";
    };
    return testing::AllOf(
        testing::Field("status", &RunResult::status, 4),
        testing::ResultOf("one failure line", failureLine, testing::AllOf(testing::Ne(""), testing::HasSubstr(text))));
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a run in a
// failed assertion.
void PrintTo(const RunResult& result, std::ostream* out) {
    *out << "exit code " << result.status << '\n' << result.out << result.err;
}

}  // namespace support

/*
 * Runs the program as a child process with arguments that it should refuse or answer with its
 * usage, then checks the exit status, the two output streams and the log and trace files. RunWith
 * starts a run from a bare argument list, while tests that need redirected streams change the
 * argument vector before running it. ParseOptions alone is called inside the test process, because
 * its effect on the argument memory can only be seen there. The runs end before a connection is
 * made, so no database server is needed. The expected wording is kept in shared constants, which
 * the table of refusals joins to the part particular to a case.
 */
#include <sys/stat.h>

#include <filesystem>

#include "apps/dbexec/options.h"
#include "tests/apps/dbexec/tool.h"

namespace support {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kUsageStart = "SQL query executing utility for Talvoren Nodeward \n";

/// What each server type is said to take for a host, after the character that it does not.
const std::string kDnsName = "a DNS name (letters, digits, '-', '.', '_')";
// This string and the next two are built at start-up from kDnsName. Such constants are initialised
// in the order of their definitions within a file, so kDnsName has to stay above them.
const std::string kMySqlHosts = "MYSQL takes " + kDnsName + " or an IPv4 address.";
const std::string kPostgresHosts = "POSTGRES takes " + kDnsName + ", an IPv4 address or a socket folder ('/...').";
const std::string kSqlServerHosts =
    "MSSQLSRV takes " + kDnsName + ", an IPv4 address, '.' or '(local)', then '\\instance' and ',port' where needed.";
/// What a port is said to be, after what does not fit.
const std::string kPorts =
    "a port is 10 to 65535: decimal digits, '0x' and hexadecimal digits, or '0' and octal digits.";

RunResult RunWith(const Texts& arguments) {
    return support::Run(Tool().CommandWith(arguments));
}

TEST(Options, ShowTheUsageAloneWhenAskedOrEmpty) {
    // In the last case the request for help comes after an unknown option and still wins: the
    // status is 255, not the 4 of a refusal.
    for (const Texts& arguments : {Texts{}, Texts{"-?"}, Texts{"-bad", "/?"}}) {
        const RunResult result = RunWith(arguments);
        EXPECT_EQ(result.status, 255);
        // The usage is the very start of the output, so no "Checking arguments..." comes before
        // it, unlike in a refused run.
        EXPECT_THAT(result.out, StartsWith(kUsageStart));
        EXPECT_THAT(result.out, EndsWith("-o result.xml\n"));
    }
}

/// Nothing is ever written into the script: with standard output on it, the usage asked for, or shown after an
/// option that is refused before the script is named, goes nowhere.
TEST(Options, ShowTheUsageIntoNoScript) {
    const Tool tool;
    const std::pair<const char*, int> cases[] = {{"-?", 255}, {"-x", 4}, {"/?", 255}};
    for (const auto& [first, status] : cases) {
        // Written anew for each case, so that bytes appended in one round cannot affect the next.
        WriteFile(tool.Path("job.sql"), "SELECT 1");
        Command command = tool.CommandWith({first, "-i", tool.Path("job.sql")});
        // The first word after the bash script becomes $0, here the SQL file, and the rest become
        // "$@", the program with its arguments. Since 2>&1 comes after the >>, standard error is
        // appended to the SQL file as well.
        command.argv = Texts{"bash", "-c", R"("$@" >> "$0" 2>&1)", tool.Path("job.sql")} + command.argv;
        const RunResult result = support::Run(command);
        EXPECT_EQ(result.status, status) << first;
        EXPECT_EQ(ReadFile(tool.Path("job.sql")), "SELECT 1") << first;
    }
}

TEST(Options, AreRefusedWithAReasonAndTheUsage) {
    // Pairs arguments with the reason expected between "Checking arguments..." and the usage; it
    // is empty where none is given. Ports are read with their C prefix, so 010 is octal 8 and
    // falls below 10. 4294972728 is 2^32 + 5432, which would pass as 5432 if the number wrapped at
    // 32 bits. The name is split from the port at the first ':', so a:b:c gives the port 'b:c'.
    // Type and server are given in either order, as the check depends on both.
    const std::pair<Texts, std::string> cases[] = {
        {{"-o", "r.xml"}, ""},
        {{"-i", "a", "b"}, "Input file name expected."},
        {{"-i", "/o"}, "Input file name expected."},
        {{"/b", "x"}, "extra parameter."},
        {{"-o"}, "Output file name expected."},
        {{"-s", ":5432"}, "SQL Server instance name expected."},
        {{"-s", ""}, "SQL Server instance name expected."},
        {{"-s", "h:"}, "Invalid port value '': it is empty, and " + kPorts},
        {{"-s", "h:010"}, "Invalid port value '010': it reads as 8, and " + kPorts},
        {{"-s", "h:4294972728"}, "Invalid port value '4294972728': it reads as more than 65535, and " + kPorts},
        {{"-s", "a:b:c"}, "Invalid port value 'b:c': it holds 'b', and " + kPorts},
        {{"-s", "h: 43995", "-t", "POSTGRES"}, "Invalid port value ' 43995': it holds ' ', and " + kPorts},
        {{"-t", "MYSQL", "-s", "h:\t43995"}, "Invalid port value '\t43995': it holds U+0009, and " + kPorts},
        {{"-s", "h:+43995", "-t", "MSSQLSRV"}, "Invalid port value '+43995': it holds '+', and " + kPorts},
        {{"-s", "h:0x", "-t", "MSSQLSRV"}, "Invalid port value '0x': it has no digits after '0x', and " + kPorts},
        {{"-s", "h:09", "-t", "MYSQL"},
         "Invalid port value '09': it holds '9' after its leading '0', which makes it octal, and " + kPorts},
        {{"-s", "tcp:h:1433", "-t", "POSTGRES"}, "Invalid port value 'h:1433': it holds 'h', and " + kPorts},
        {{"-s", "h,5432", "-t", "POSTGRES"},
         "Invalid server name 'h,5432': for POSTGRES the port goes after ':' (host:port), and a comma would name a "
         "list of servers."},
        {{"-t", "MYSQL", "-s", "h,3306:3306"},
         "Invalid server name 'h,3306': for MYSQL the port goes after ':' (host:port), and a comma would name a list "
         "of servers."},
        {{"-s", "::1"}, "Invalid server name '::1': IPv6 addresses are not taken; give a DNS name or an IPv4 address."},
        {{"-t", "POSTGRES", "-s", "[::1]:5432"},
         "Invalid server name '[::1]:5432': IPv6 addresses are not taken; give a DNS name or an IPv4 address."},
        {{"-t", "MYSQL", "-s", "host=127.0.0.1;init-command=DROP TABLE t:3306"},
         "Invalid server name 'host=127.0.0.1;init-command=DROP TABLE t': it holds '=', and " + kMySqlHosts},
        {{"-s", "/run/mysqld", "-t", "MYSQL"}, "Invalid server name '/run/mysqld': it holds '/', and " + kMySqlHosts},
        {{"-s", "db\t1:5432", "-t", "POSTGRES"}, "Invalid server name 'db\t1': it holds U+0009, and " + kPostgresHosts},
        {{"-s", "010.0.0.1:5432", "-t", "POSTGRES"},
         "Invalid server name '010.0.0.1': an IPv4 address is four numbers from 0 to 255, in decimal without leading "
         "zeros."},
        {{"-s", "db;Database=other", "-t", "MSSQLSRV"},
         "Invalid server name 'db;Database=other': it holds ';', and " + kSqlServerHosts},
        {{"-s", "db\\SQL-1", "-t", "MSSQLSRV"},
         "Invalid server name 'db\\SQL-1': the instance name holds '-'; it is letters, digits, '_' and '$'."},
        {{"-s", "db,9", "-t", "MSSQLSRV"}, "Invalid server name 'db,9': the port after ',' reads as 9, and " + kPorts},
        {{"-s", "tcp:db, 1433", "-t", "MSSQLSRV"},
         "Invalid server name 'tcp:db, 1433': the port after ',' holds ' ', and " + kPorts},
        {{"-s", "tcp:", "-t", "MSSQLSRV"}, "Invalid server name 'tcp:': no host is given, and " + kSqlServerHosts},
        {{"-t"}, "database server type is expected."},
        {{"-t", "mysql"}, "Invalid database server type."},
        {{"-u"}, "user name is expected."},
        {{"-p", "-secret"}, "password name is expected."},
        {{"-d"}, "Database name expected."},
        {{"/I", "a"}, "Unknown command line parameter 'I'"},
        {{"-nofile", "1"}, "Unknown command line parameter 'nofile'"},
        {{"stray", "-i", "a"}, "Unknown command line parameter ''"},
        {{"-i", "a", "-pS3cret"},
         "Unknown command line parameter 'p***': the password goes after -p as a word of its own"},
        {{"-P=S3cret"}, "Unknown command line parameter 'P***': the password goes after -p as a word of its own"},
        {{"-pa"}, "Unknown command line parameter 'p***': the password goes after -p as a word of its own"},
        {{"--password=S3cret"}, "Unknown command line parameter '-password=***'"},
    };
    for (const auto& [arguments, reason] : cases) {
        const RunResult result = RunWith(arguments);
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')\n"));
        // The reason continues the progress line itself, and the usage starts on the line after
        // it. An empty reason thus leaves a line break right after the dots.
        EXPECT_THAT(result.out, StartsWith("Checking arguments..." + reason + "\n" + kUsageStart));
    }
}

TEST(Options, ShowNoPasswordTypedOntoTheOption) {
    const TempDir folder;
    for (const char* argument : {"-pS3cret", "-p=S3cret", "-PS3cret", "--password=S3cret"}) {
        const std::string log = folder.Path("log"), trace = folder.Path("trace");
        // The log and trace options stand after the refused argument, so their files get the
        // message only if the options behind a bad one still count.
        const RunResult result =
            RunWith({"-i", "a.sql", "-u", "me", argument, "-logfile", log, "-tl", "3", "-tf", trace});
        EXPECT_EQ(result.status, 4);
        // This check and the next prove that the refusal was recorded at all; without them, empty
        // files would satisfy the search for the password below.
        EXPECT_THAT(ReadFile(log), HasSubstr("Unknown command line parameter '"));
        EXPECT_THAT(ReadFile(trace), HasSubstr("Unknown command line parameter '"));
        EXPECT_THAT(result.out + result.err + ReadFile(log) + ReadFile(trace), Not(HasSubstr("S3cret"))) << argument;
    }
}

TEST(Options, LeaveThePasswordInTheRecordAlone) {
    // Writable strings rather than literals, because ParseOptions overwrites the password in
    // place.
    std::wstring texts[] = {L"dbexec2", L"-i", L"a.sql", L"-p", L"hunter2", L"-u", L"me"};
    std::vector<wchar_t*> argv;
    // Taken by reference so that the pointers lead into the array itself: a copy would be gone
    // after its round, leaving its pointer dangling.
    for (std::wstring& text : texts)
        argv.push_back(text.data());
    // ParseOptions is given no count, so the null pointer marks the end, as it does in the argv of
    // main.
    argv.push_back(nullptr);
    EXPECT_EQ(DBEXEC2::ParseOptions(argv.data(), {}).m_wstrPassword, L"hunter2");
    // Seven asterisks for seven characters: the mask keeps the length of the argument.
    EXPECT_EQ(texts[4], L"*******");
    EXPECT_EQ(texts[6], L"me");
}

TEST(Options, MustMakeUpOneOfTheTwoModes) {
    // Each case lacks at least one of server, type and database. The port 0x10 is 16, within the
    // range, so that case is not refused for its port.
    const Texts cases[] = {{"-d", "db"}, {"-t", "MYSQL"}, {"-s", "h:0x10", "-d", "db"}, {"/s", "h", "/t", "MYSQL"}};
    for (const Texts& arguments : cases) {
        const RunResult result = RunWith(Texts{"-i", "/any/path.sql", "-b", "--stp", "x", "-tl", "0"} + arguments);
        EXPECT_THAT(result, FailedWith("1182 ('Incorrect format of dbexec2 command line.')\n"));
        // The libraries are reported as initialised before the usage, so these arguments pass the
        // first check and are refused at a later stage than the table of refusals above.
        EXPECT_THAT(result.out, HasSubstr("Initializing basic libraries...OK\n" + std::string(kUsageStart)));
    }
}

TEST(Options, AFailureBeforeTheLogStillPrintsItsLine) {
    // The test above passes a plain "x" to the same option and gets further; here the value with
    // "../" is what is refused.
    EXPECT_THAT(RunWith({"-i", "a", "--stp", "../x"}), FailedWith("1187 ('Bad parameter"));
}

/// Run with standard output closed, the program puts /dev/null in its place, where a failure line would be told to
/// nobody: standard error gets it too, whole. With standard output open, it is told there alone.
TEST(MessageLog, TellsAFailureOnStandardErrorWhenStandardOutputWasClosed) {
    const Texts refused = {"-i", "/any/path.sql", "-o", "/no/such/folder/r.xml"};
    Command closed = Tool().CommandWith(refused);
    // The shell closes standard output before it starts the program. The last "bash" only fills
    // $0, so that "$@" begins with the program's path.
    closed.argv = Texts{"bash", "-c", R"("$@" >&-)", "bash"} + closed.argv;
    const RunResult result = support::Run(closed);
    EXPECT_EQ(result.status, 4);
    EXPECT_THAT(result.err, StartsWith("Checking arguments...FAILED - "));
    EXPECT_THAT(result.err, HasSubstr("No such file or directory"));

    // The same arguments with standard output open are the counterpart: the failure is told there
    // and standard error stays empty.
    const RunResult open = RunWith(refused);
    EXPECT_THAT(open, FailedWith("No such file or directory"));
    EXPECT_EQ(open.err, "");
}

TEST(MessageLog, AppendsBesideTheProgramOrFallsBackToTheConsole) {
    const TempDir folder;
    // A relative log name is taken from the program's own folder, so a copy in a temporary folder
    // keeps the log and the trace out of the build.
    std::filesystem::copy_file(Tool::Program(), folder.Path("dbexec2"));
    // The log gets the progress and failure lines but not the usage, which goes to standard
    // output.
    const std::string logged = "Checking arguments...\nFAILED - 1199 ('Operation canceled')\n";
    for (int run = 0; run < 2; ++run)
        EXPECT_THAT(support::Run({{folder.Path("dbexec2"), "-logfile", "log.txt", "-tl", "1"}}).out,
                    StartsWith(kUsageStart));
    // Two identical runs leave the text twice, which shows that the second appended to the log
    // instead of replacing it.
    EXPECT_EQ(ReadFile(folder.Path("log.txt")), logged + logged);
    // With a trace level but no trace file named, the trace goes to a default name beside the
    // program.
    EXPECT_THAT(ReadFile(folder.Path("$dbexec2-dbexec.log")), HasSubstr("ZQUT: Error: FAILED - 1199"));

    // The log's folder does not exist, yet the run still reports the refusal of its arguments
    // rather than a failure to open the log.
    EXPECT_THAT(RunWith({"-logfile", folder.Path("missing/log.txt")}), FailedWith("1199"));
}

}  // namespace
}  // namespace support

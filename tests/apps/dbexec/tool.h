#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_peers.h"

namespace support {

using Texts = std::vector<std::string>;

Texts operator+(Texts first, const Texts& second);

/// The built program, with a folder for its script and its results.
class Tool {
public:
    /// `connection` is the options that name the server and the login.
    explicit Tool(Texts connection = {}) : m_connection(std::move(connection)) {}

    static std::string Program();

    /// Adds "NAME=value" to the environment of later runs.
    void SetVariable(const std::string& entry) { m_environment.push_back(entry); }

    /// The program with these arguments alone.
    Command CommandWith(const Texts& arguments) const;

    /// Writes the script, and gives the program with "-i", the connection and `more`.
    Command CommandFor(const std::string& script, const Texts& more = {}) const;

    /// Runs the script without and with "-o".
    RunResult Execute(const std::string& script, const Texts& more = {}) const;
    RunResult Query(const std::string& script, const Texts& more = {}) const;

    std::string Path(std::string_view name) const { return m_dir.Path(name); }
    std::string ResultPath(int number = 0) const;
    int ResultCount() const;

    /// The field values of a result file in their order, still escaped. Fails the test unless the file is
    /// well-formed XML.
    Texts Values(int number = 0) const;

private:
    TempDir m_dir;
    Texts m_connection;
    Texts m_environment;
};

/// Runs the command killed after 20 s, so that a run that waits for the reader of a pipe fails its test instead of
/// stopping the others.
RunResult RunBounded(Command command);

/// Runs the command as RunBounded does, in a Child whose only name server is `names`, with the resolver's default
/// settings (NameServer::UseInThisProcess).
RunResult RunWithNameServer(const NameServer& names, const Command& command);

/// Runs "SELECT 7" through the program with `connection` (the options that reach a server, "-s" and its value first)
/// where `-s` names kTestName, with `separator` and the port before what follows: a name of eight addresses whose
/// first takes the connection and never answers and whose second leads to the live server on `livePort`, which the
/// run must reach, paying the silent address's turn in its first connect alone; and a name that its name server says
/// does not exist, which must fail with `unknownLine` after one look-up, on a run of one try.
void ExpectALiveAddressPastASilentOneAndAnUnknownNameAfterOneLookUp(Texts connection, int livePort, char separator,
                                                                    const std::string& unknownLine);

/// A run through a name of two addresses, and the connects that reached each.
struct TwoAddressRun {
    RunResult run;
    int firstConnects = 0;
    int secondConnects = 0;
};

/// Runs "SELECT 7" through the program with `connection` (as above), on a run of one try, where `-s` names kTestName,
/// with `separator` and the port, whose first address leads to the server on `firstPort`, which sees the connects
/// come from 127.0.0.2, and whose second to the server on `secondPort` (TwoServers).
TwoAddressRun RunOnTwoServers(Texts connection, int firstPort, int secondPort, char separator);

/// Runs the program on a server (`connection`: "-s", its address, "-t", its type, "-d", its database, "-u" and "-p"
/// a login of it) with secrets typed into "-d", "-u" and "-s" in their forms (one character, two, long; blanks around
/// '=', quotes, either case; a URL's password before a bad port), each of which the run fails on, with a trace and
/// once with a log. Expects no secret in the console, the log and the trace, in any case, where the server quotes
/// what was typed too, and the other text whole: the progress lines, the server's address and the paths of the
/// command line.
void ExpectTypedSecretsHiddenAndOtherTextWhole(const Texts& connection);

/// A new folder `name` of the tool's with `mode`, as /tmp (01777) or a shared export folder (0777).
std::string SharedFolder(const Tool& tool, const std::string& name, unsigned mode);

/// Copies the program into the tool's folder, as the build may lie where "nobody" may not go, and hands the folder
/// with all it holds to that user.
void HandToUnprivileged(const Tool& tool);

/// The command run by that copy, as "nobody" when the tests run as root.
Command AsUnprivileged(const Tool& tool, Command command);

/// A run that ended with exit code 0.
testing::Matcher<RunResult> Succeeded();

/// A run that ended with exit code 4 and exactly one failure line, which holds `text`.
testing::Matcher<RunResult> FailedWith(const std::string& text);

void PrintTo(const RunResult& result, std::ostream* out);

}  // namespace support

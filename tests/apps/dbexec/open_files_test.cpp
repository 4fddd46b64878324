#include <unistd.h>

#include <filesystem>

#include "tests/apps/dbexec/postgres_tool.h"

namespace support {
namespace {

using testing::Each;
using testing::HasSubstr;
using testing::Not;

/// Sets O_NONBLOCK on standard output's open file, then runs the rest of the line.
constexpr const char* kNonBlocking =
    "python3 -c 'import fcntl, os, sys; fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK); "
    "os.execvp(sys.argv[1], sys.argv[1:])' ";

/// The "flags:" lines that the shell line printed of standard output's open file, around the run; one empty line
/// where it printed none.
Texts FlagLines(const std::string& out) {
    Texts lines;
    for (size_t at = out.find("flags:"); at != std::string::npos; at = out.find("flags:", at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines.empty() ? Texts{""} : lines;
}

/// What a refusal adds where it cannot be known whether two descriptors are one open file.
constexpr std::string_view kUnknown =
    "unless they are one open file (2>&1), which the system does not let this run "
    "find out')";

/// The run's own refusal of the pair, or none for a run that goes on.
struct Outcome {
    const char* refusal = nullptr;
};

/// Runs the script from a shell line where "$@" stands for the program and its arguments, $LAUNCH for the launcher
/// that refuses kcmp, where one is given, and $OUT for the file "out" of the tool's folder.
RunResult RunLine(const Tool& tool, const std::string& line, const Texts& options, const std::string& launcher,
                  bool asNobody) {
    Command command = tool.CommandFor("SELECT 1", options);
    if (asNobody)
        command = AsUnprivileged(tool, command);
    command.argv = Texts{"bash", "-c", line, "bash"} + command.argv;
    command.environment.push_back("OUT=" + tool.Path("out"));
    command.environment.push_back("LAUNCH=" + launcher);
    command.unprivileged = asNobody;
    return RunBounded(command);
}

TEST(OpenFiles, TwoDescriptorsOfOneOpenFileAreOneWhereKcmpIsRefused) {
    struct Pairing {
        const char* line;
        Texts options;
        /// Outside the filter and inside it, where they differ only because it cannot be known there.
        Outcome outside;
        Outcome inside = outside;
        bool asNobody = false;
    };
    constexpr const char* kNoAppend =
        "Standard output and standard error are one file: standard output does not append (>>), and would write over "
        "what the other wrote there";
    constexpr const char* kDocument = "are one file: a result file holds its document alone";
    constexpr const char* kTwoDescriptors = "The result file '/dev/fd/5' and the log file '/dev/fd/6' are one file";
    const Pairing pairings[] = {
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {}, {}, {}, true},
        {R"($LAUNCH "$@" 1<> "$OUT" 2>&1)", {}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {"-logfile", "/dev/stderr"}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {"-logfile", "/dev/stderr"}, {}, {}, true},
        {R"($LAUNCH "$@" > "$OUT" 5>&1)", {"-logfile", "/dev/fd/5"}, {}},
        {R"($LAUNCH "$@" >> "$OUT" 2>> "$OUT")", {}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2> "$OUT")", {}, {kNoAppend}},
        {R"($LAUNCH "$@" > "$OUT" 2> "$OUT")", {}, {kNoAppend}, {kNoAppend}, true},
        {R"($LAUNCH "$@" > "$OUT" 2>> "$OUT")", {}, {kNoAppend}},
        {R"($LAUNCH "$@" > "$OUT")", {"-o", "/dev/stdout"}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {"-o", "/dev/stdout"}, {}},
        {R"($LAUNCH "$@" > "$OUT" 2>&1)", {"-o", "/dev/stderr"}, {}},
        {R"($LAUNCH "$@" 5> "$OUT" > "$OUT")", {"-o", "/dev/fd/5"}, {kDocument}},
        {R"($LAUNCH "$@" 5>> "$OUT" >> "$OUT")", {"-o", "/dev/fd/5"}, {kDocument}},
        {R"($LAUNCH "$@" > "$OUT" 5>&1)", {"-o", "/dev/fd/5"}, {}},
        {R"($LAUNCH "$@" 5>> "$OUT" 2>> "$OUT")", {"-logfile", "/dev/fd/5"}, {}},
        {R"($LAUNCH "$@" 5> "$OUT" 6>> "$OUT")",
         {"-o", "/dev/fd/5", "-logfile", "/dev/fd/6"},
         {kTwoDescriptors},
         {kTwoDescriptors},
         true},
        {R"($LAUNCH "$@" 2>&1 | cat > "$OUT")", {"-o", "/dev/stdout"}, {}},
        // The flag that is raised to look is put back: on a pipe it would signal, on a file it tells nothing.
        {R"({ FLAGS; $LAUNCH "$@" 2>&1; FLAGS; } | cat > "$OUT")", {"-o", "/dev/stdout"}, {}},
        {R"(exec > "$OUT" 2>&1; FLAGS; $LAUNCH "$@"; FLAGS)", {}, {}},
        {R"($LAUNCH "$@" 2>&1 | cat > "$OUT")", {"-o", "/dev/stderr"}, {}},
        // One open file whose flag is up already is not flipped, so without kcmp it is not known to be one.
        {R"(exec > "$OUT" 2>&1; NONBLOCK $LAUNCH "$@")",
         {},
         {},
         {"standard output does not append (>>), and would write over what the other wrote there, unless they are "
          "one open file (2>&1), which the system does not let this run find out')"}},
    };
    for (const Pairing& pairing : pairings) {
        for (const bool filtered : {false, true}) {
            Tool tool(PostgresDatabase() + PostgresLogin());
            std::string launcher;
            if (filtered) {
                launcher = tool.Path("refuse_call");
                std::filesystem::copy_file(REFUSE_CALL_LAUNCHER, launcher);
                launcher += " kcmp";
            }
            if (pairing.asNobody) {
                if (::geteuid() != 0)
                    GTEST_SKIP() << "needs root, to run as another user";
                HandToUnprivileged(tool);
            }
            std::string line = pairing.line;
            if (const size_t at = line.find("NONBLOCK "); at != std::string::npos)
                line.replace(at, 9, kNonBlocking);
            for (size_t at; (at = line.find("FLAGS")) != std::string::npos;)
                line.replace(at, 5, "grep ^flags: /proc/self/fdinfo/1");
            const Outcome& outcome = filtered ? pairing.inside : pairing.outside;
            SCOPED_TRACE(line +
                         (pairing.options.empty() ? "" : " " + pairing.options.front() + " " + pairing.options.back()) +
                         (filtered ? ", kcmp refused" : "") + (pairing.asNobody ? ", as nobody" : ""));
            const RunResult result = RunLine(tool, line, pairing.options, launcher, pairing.asNobody);
            const std::string out = ReadFile(tool.Path("out"));
            if (!outcome.refusal) {
                EXPECT_THAT(result, Succeeded());
                EXPECT_THAT(out, HasSubstr("Checking arguments...OK\n"));
                EXPECT_THAT(FlagLines(out), Each(FlagLines(out).front()));
                continue;
            }
            EXPECT_EQ(result.status, 4);
            EXPECT_THAT(result.out + result.err + out, HasSubstr(outcome.refusal));
            // Two open files that the flags tell apart are refused as known, not as unknown.
            if (!std::string_view(outcome.refusal).ends_with(kUnknown)) {
                EXPECT_THAT(result.out + result.err + out, Not(HasSubstr(kUnknown)));
            }
        }
    }
}

}  // namespace
}  // namespace support

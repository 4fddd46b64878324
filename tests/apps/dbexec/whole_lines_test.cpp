#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/apps/dbexec/postgres_tool.h"

namespace support {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A shared file of 4091 bytes that ends in a line end, on a file system of its own that the first run finds full
/// with 5 bytes left in the file's page, so that its first line is cut; the second run comes after space is freed.
/// $WRITE names how the run writes the file, "$@" is the program, and the file is copied to $KEEP. The file is for
/// its owner alone, as a trace takes no other.
constexpr const char* kTwoRunsOnAFullDisk = R"(
mount -t tmpfs -o size=64k none "$DISK" || exit 99
f="$DISK/shared.log"
head -c 4090 /dev/zero | tr '\0' x > "$f" && echo >> "$f" && chmod 600 "$f"
cat /dev/zero > "$DISK/filler" 2> /dev/null
run() {
    case $WRITE in
    log) "$@" -logfile "$f" ;;
    output) "$@" >> "$f" ;;
    trace) "$@" -tl 1 -tf "$f" ;;
    esac
}
run "$@" > /dev/null 2>&1
rm "$DISK/filler"
run "$@" || exit
cat "$f" > "$KEEP"
)";

/// A line that a full disk cut is ended by the next run that writes the file, be it a log, standard output appended
/// to a file, or a trace, so that every line of a shared file stays whole.
TEST(WholeLines, ALineThatAFullDiskCutIsEndedByTheNextWriter) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    ASSERT_EQ(::mkdir(tool.Path("disk").c_str(), 0700), 0);
    const std::string earlier = std::string(4090, 'x') + "\n";
    for (const char* write : {"log", "output", "trace"}) {
        SCOPED_TRACE(write);
        Command runs = tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", tool.ResultPath()});
        runs.argv =
            Texts{"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", kTwoRunsOnAFullDisk, "sh"} + runs.argv;
        runs.environment = {"DISK=" + tool.Path("disk"), "KEEP=" + tool.Path("kept.log"),
                            std::string("WRITE=") + write};
        ASSERT_THAT(support::Run(runs), Succeeded());
        const std::string kept = ReadFile(tool.Path("kept.log"));
        ASSERT_THAT(kept, StartsWith(earlier));
        // The 5 bytes of the first run's first line, ended, then the second run's lines from the same first line on.
        const std::string after = kept.substr(earlier.size());
        ASSERT_GT(after.size(), 11u);
        const std::string cut = after.substr(0, 5);
        EXPECT_EQ(cut.find('\n'), std::string::npos) << after;
        EXPECT_THAT(after, StartsWith(cut + "\n" + cut)) << after;
        EXPECT_THAT(after, EndsWith("\n"));
        if (std::string_view(write) != "trace") {
            EXPECT_THAT(after, AllOf(HasSubstr("\nChecking arguments...OK\n"), EndsWith("... executing batches OK\n")));
        }
    }
}

/// The same file, which the run's first line finds full; the run then waits on a lock of the server's that $PORT's
/// server holds for the shell until the space is freed, and goes on. $WRITE and $KEEP as above; $HOLD and $HELD are
/// names outside the file system for the holder's input and for the mark that it holds the lock.
constexpr const char* kOneRunOnADiskThatFills = R"sh(
mount -t tmpfs -o size=64k none "$DISK" || exit 99
f="$DISK/shared.log"
head -c 4090 /dev/zero | tr '\0' x > "$f" && echo >> "$f"
cat /dev/zero > "$DISK/filler" 2> /dev/null
mkfifo "$HOLD"
PGPASSWORD="$PASSWORD" psql -XAtq -h 127.0.0.1 -p "$PORT" -U "$USER" -d "$DATABASE" < "$HOLD" > /dev/null &
exec 9> "$HOLD"
printf 'SELECT pg_advisory_lock(4711);\n\\! touch "%s"\n' "$HELD" >&9
until [ -e "$HELD" ]; do sleep 0.01; done
case $WRITE in
log) "$@" -logfile "$f" 2> /dev/null 9>&- & ;;
output) "$@" >> "$f" 2> /dev/null 9>&- & ;;
esac
run=$!
until [ "$(stat -c %s "$f")" -gt 4091 ]; do sleep 0.01; done
rm "$DISK/filler"
exec 9>&-
wait $run || exit
cat "$f" > "$KEEP"
)sh";

/// A run that finds the disk full in the middle of a line, and space again later, ends that line before its next.
TEST(WholeLines, ALineThatTheRunsOwnFullDiskCutIsEndedWhenSpaceComesBack) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    ASSERT_EQ(::mkdir(tool.Path("disk").c_str(), 0700), 0);
    const std::string earlier = std::string(4090, 'x') + "\n";
    for (const char* write : {"log", "output"}) {
        SCOPED_TRACE(write);
        std::filesystem::remove(tool.Path("hold"));
        std::filesystem::remove(tool.Path("held"));
        Command run = tool.CommandFor("SELECT pg_advisory_lock(4711) GO SELECT 2", {"-o", tool.ResultPath()});
        run.argv = Texts{"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", kOneRunOnADiskThatFills, "sh"} +
                   run.argv;
        run.environment = {"DISK=" + tool.Path("disk"),
                           "KEEP=" + tool.Path("kept.log"),
                           "HOLD=" + tool.Path("hold"),
                           "HELD=" + tool.Path("held"),
                           "PORT=" + std::to_string(PostgresServer::Shared().Port()),
                           std::string("USER=") + PostgresServer::kUser,
                           std::string("PASSWORD=") + PostgresServer::kPassword,
                           std::string("DATABASE=") + PostgresServer::kDatabase,
                           std::string("WRITE=") + write};
        ASSERT_THAT(RunBounded(run), Succeeded());
        const std::string kept = ReadFile(tool.Path("kept.log"));
        ASSERT_THAT(kept, StartsWith(earlier));
        const std::string after = kept.substr(earlier.size());
        EXPECT_THAT(after, AllOf(StartsWith("Check\n"), EndsWith("... executing batches OK\n"))) << after;
        EXPECT_THAT(after.substr(6), Not(HasSubstr("Check"))) << after;
    }
}

}  // namespace
}  // namespace support

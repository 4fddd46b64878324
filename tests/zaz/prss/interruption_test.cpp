#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <sstream>

#include "tests/support/process.h"
#include "tests/zaz/prss/fixture.h"

namespace ZQPRSS::test {
namespace {

constexpr support::ExitStatus kThrewAnError = 2;

struct TracedRun {
    support::ExitStatus status;

    /// The names of the system calls that changed or flushed a file, in order.
    std::vector<std::string> calls;
};

/// Runs `action` in a second process under strace. `injection` is empty or what strace is to do to one call.
///
/// The action must have run in this process before: the sanitizers make writes of their own at each first check of
/// a type.
TracedRun RunTraced(const std::function<void()>& action, const std::string& injection = {}) {
    const support::TempDir folder;
    const std::string log = folder.Path("calls");
    const std::string marker = "getppid";
    support::Child worker([&] {
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
        const bool isTraced = support::WaitUntil([&] {
            ::getppid();
            std::error_code missing;
            return std::filesystem::file_size(log, missing) > 0 && !missing;
        });
        return !isTraced ? -1 : support::ErrorOf(action) ? kThrewAnError : 0;
    });

    support::Command strace{{"strace", "-qq", "-p", std::to_string(worker.Pid()), "-o", log, "-e", "signal=none", "-e",
                             "trace=/^(" + marker + "|write|fsync|rename.*|unlink.*)$"}};
    if (!injection.empty())
        strace.argv.insert(strace.argv.end(), {"-e", "inject=" + injection});
    const support::RunResult tracer = support::Run(strace);
    if (tracer.status != 0)
        throw std::runtime_error("strace failed: " + tracer.err);

    TracedRun run{worker.Wait(), {}};
    std::istringstream lines(support::ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(marker))
            run.calls.push_back(line.substr(0, line.find('(')));
    }
    return run;
}

/// The numbers in a storage and in the target of a copy or a move.
using State = std::pair<int32_t, int32_t>;

using Operation = void (*)(const std::wstring& file, const std::wstring& target);

void WriteNine(const std::wstring& file, const std::wstring&) {
    WriteNumber(file, 9, ZQSTD::kOpenAlways);
}

void Remove(const std::wstring& file, const std::wstring&) {
    Open(file)->remove(0);
}

void Copy(const std::wstring& file, const std::wstring& target) {
    Open(file)->copy(target, 0);
}

void Move(const std::wstring& file, const std::wstring& target) {
    Open(file)->move(target, 0);
}

struct Scenario {
    Files files;
    Operation operation;

    /// All that readers may ever see; the last is what they see after a success.
    std::vector<State> states;

    Files targetFiles = {};
    bool acrossFileSystems = false;
};

/// A scenario's files in folders of their own.
class Stage {
public:
    explicit Stage(const Scenario& scenario)
        : m_operation(scenario.operation),
          m_to(scenario.acrossFileSystems ? support::TempDirOnOtherFileSystem() : support::TempDir()) {
        Fill(m_from, scenario.files);
        Fill(m_to, scenario.targetFiles);
    }

    void Play() const { m_operation(m_file, m_target); }
    State Look() const { return {ReadNumber(m_file), ReadNumber(m_target)}; }

    bool TakesNewCommits() const {
        WriteNumber(m_file, 100);
        WriteNumber(m_target, 200);
        return Look() == State(100, 200);
    }

private:
    Operation m_operation;
    const support::TempDir m_from;
    const support::TempDir m_to;
    const std::wstring m_file = m_from.WidePath(kMain);
    const std::wstring m_target = m_to.WidePath(kMain);
};

/// Kills the operation at each of the calls that it makes, and fails each as on a full disk.
void InterruptEveryCall(const Scenario& scenario) {
    std::set<State> seen;
    const auto attempt = [&](const std::string& injection) {
        const Stage stage(scenario);
        TracedRun run = RunTraced([&] { stage.Play(); }, injection);
        seen.insert(stage.Look());
        EXPECT_TRUE(run.status != 0 || stage.Look() == scenario.states.back()) << injection;
        EXPECT_TRUE(stage.TakesNewCommits()) << injection;
        return run;
    };

    Stage(scenario).Play();
    const TracedRun whole = attempt("");
    ASSERT_EQ(whole.status, 0);
    std::map<std::string, int> counts;
    for (const std::string& call : whole.calls) {
        const std::string where = call + ":when=" + std::to_string(++counts[call]);
        EXPECT_EQ(attempt(where + ":signal=KILL").status, 128 + SIGKILL) << where;

        // Only a file that is merely tidied away, such as the lock file, may stay without an error.
        const support::ExitStatus status = attempt(where + ":error=ENOSPC").status;
        EXPECT_TRUE(status == kThrewAnError || (status == 0 && call.starts_with("unlink"))) << where << ": " << status;
    }
    EXPECT_EQ(seen, std::set(scenario.states.begin(), scenario.states.end()));
}

class Interruption : public PrssTest {
protected:
    const Files m_committed = {{kMain, Holding(2)}, {kBackup, Holding(1)}};
};

TEST_F(Interruption, OfAFirstWrite) {
    InterruptEveryCall({{}, WriteNine, {{0, 0}, {9, 0}}});
}

TEST_F(Interruption, OfACommit) {
    InterruptEveryCall({m_committed, WriteNine, {{2, 0}, {9, 0}}});
}

TEST_F(Interruption, OfARepairAndItsCommit) {
    const Files files = {{kPrevious, Damaged(Holding(2))}, {kMain, Holding(3)}, {kBackup, Holding(1)}};
    InterruptEveryCall({files, WriteNine, {{1, 0}, {9, 0}}});
}

TEST_F(Interruption, OfARemoval) {
    const Files files = {{kPrevious, Holding(2)}, {kMain, Holding(3)}, {kBackup, Holding(1)}};
    InterruptEveryCall({files, Remove, {{2, 0}, {0, 0}}});
}

TEST_F(Interruption, OfACopy) {
    InterruptEveryCall({m_committed, Copy, {{2, 0}, {2, 2}}});
}

TEST_F(Interruption, OfAMove) {
    InterruptEveryCall({m_committed, Move, {{2, 0}, {0, 2}}});
}

TEST_F(Interruption, OfAMoveWhoseOnlyGoodFileIsTheBackup) {
    InterruptEveryCall({{{kMain, ""}, {kBackup, Holding(1)}}, Move, {{1, 0}, {0, 1}}});
}

TEST_F(Interruption, OfAMoveToAnotherFileSystem) {
    const Files target = {{kMain, Holding(6)}, {kBackup, Holding(5)}};
    InterruptEveryCall({m_committed, Move, {{2, 6}, {2, 2}, {0, 2}}, target, true});
}

TEST_F(Interruption, ByAPowerCutIsCoveredByFlushesUnlessTheyAreOff) {
    const auto callsOfCommit = [&](uint32_t creation) {
        WriteNumber(m_file, 1, creation);
        std::string initials;
        for (const std::string& call : RunTraced([&] { WriteNumber(m_file, 2, creation); }).calls) {
            if (call.starts_with("rename") || (call == "fsync" && !initials.ends_with('f')))
                initials += call[0];
        }
        return initials;
    };
    EXPECT_EQ(callsOfCommit(ZQSTD::kOpenAlways), "frfrfrf");
    EXPECT_EQ(callsOfCommit(kDontFlush), "rrr");
}

}  // namespace
}  // namespace ZQPRSS::test

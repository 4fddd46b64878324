#include <gmock/gmock.h>

#include <csignal>

#include "tests/std/startup/probe.h"

namespace {

using testing::ContainsRegex;
using testing::ElementsAre;

class StartedTool : public ProbeTest {
protected:
    /// How the probe ends when it is sent `signals` while it does `action`.
    support::ExitStatus Signalled(const char* action, std::initializer_list<int> signals, int ignored = 0) const {
        std::filesystem::remove(m_folder.Path("waiting"));
        support::Child probe([&]() -> int {
            for (const int signal : signals)
                std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
            support::Exec(Probe({action}));
        });
        EXPECT_TRUE(support::WaitUntil([&] { return support::Exists(m_folder.Path("waiting")); }));
        for (const int signal : signals)
            probe.Signal(signal);
        return probe.Wait();
    }
};

TEST_F(StartedTool, WorksInItsOwnFolderAndReportsUnderItsInstance) {
    EXPECT_EQ(support::Run(Probe({"directory"})).out, std::filesystem::canonical(m_folder.Path()).string() + '\n');
    EXPECT_EQ(support::Run(Probe({"report", "--stp", "i2"})).status, 0);
    EXPECT_THAT(m_log.Take(), ElementsAre(ContainsRegex(R"(^<11>zerovudev_i2\[[0-9]+]: \[event 3] hello )")));
}

TEST_F(StartedTool, CtrlCOnlyAsksItToStop) {
    EXPECT_EQ(Signalled("wait", {SIGINT}), 0);
    EXPECT_EQ(Signalled("wait", {SIGQUIT}), 0);
    EXPECT_EQ(support::Run(Probe({"pipe"})).out, "refused\n");
}

TEST_F(StartedTool, AHangUpEndsItUnlessItRunsUnderNohup) {
    EXPECT_EQ(Signalled("hang", {SIGHUP}), 128 + SIGHUP);
    EXPECT_EQ(Signalled("wait", {SIGHUP, SIGINT}, SIGHUP), 0);
    EXPECT_TRUE(m_log.Take().empty());
}

/// The file being written, on the main thread, is emptied before a hang-up ends the process, and nothing the writer
/// was doing lands in it afterwards.
TEST_F(StartedTool, AHangUpLeavesNoCutFileBehindAWriterAtWork) {
    EXPECT_EQ(Signalled("write-through-link", {SIGHUP}), 128 + SIGHUP);
    EXPECT_EQ(std::filesystem::file_size(m_folder.Path("written")), 0U);
}

TEST_F(StartedTool, SigtermTakesTheTerminatePath) {
    EXPECT_EQ(Signalled("hang", {SIGTERM}), 3);
    EXPECT_THAT(m_log.Take(), ElementsAre(ContainsRegex("Unhandled exception 0xEBADC0DE")));
}

/// Every other signal whose default would end the process takes that path too, unless it was ignored at the start.
TEST_F(StartedTool, EverySignalThatWouldEndItTakesTheTerminatePath) {
    for (const int signal :
         {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN + 1, SIGRTMAX}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(Signalled("hang", {signal}), 3);
        EXPECT_EQ(Signalled("wait", {signal, SIGINT}, signal), 0);
    }
    m_log.Take();
}

}  // namespace

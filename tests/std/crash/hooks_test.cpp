#include <gmock/gmock.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>
#include <vector>

#include "tests/std/startup/probe.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

class Crash : public ProbeTest {
protected:
    /// A dump tool that writes down its arguments, one a line, and then its blocked signals.
    void PlantDumpTool(const std::string& path) const {
        support::WriteFile(path, "#!/usr/bin/awk -f\nBEGIN { out = \"" + m_folder.Path("dumped") + R"("
            for (i = 1; i < ARGC; i++) print ARGV[i] > out
            while ((getline line < "/proc/self/status") > 0) if (line ~ /^SigBlk/) print line > out }
        )");
        ::chmod(path.c_str(), 0755);
    }

    support::RunResult RunWithDumpTool(const support::Command& command) const {
        PlantDumpTool(m_folder.Path("vedezave.exe"));
        std::filesystem::remove(m_folder.Path("dumped"));
        return support::Run(command);
    }

    std::string Dumped() const { return support::ReadFile(m_folder.Path("dumped")); }
};

std::string Unhandled(const std::string& what) {
    return "Unhandled exception " + what +
           " occurred at address 0x[0-9A-F]{8,} on thread 0x[0-9A-F]{8} in process [0-9]+ \\(probe2\\)";
}

TEST_F(Crash, GivesADumpAnEventAndExitCode3) {
    const std::string violation = "Exception access violation occurred at .* \\(probe2\\) while accessing address ";
    const std::string abnormal = Unhandled("0xEBADC0DE \\(\\?\\)");
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"write-null", "0xC0000005", violation + "0x00000000 for write"},
        {"read-null", "0xC0000005", violation + "0x00000010 for read"},
        {"thread-null", "0xC0000005", violation + "0x00000000 for write"},
        {"overflow", "0xC00000FD", Unhandled("0xC00000FD \\(EXCEPTION_STACK_OVERFLOW\\)")},
        {"divide", "0xC0000094", Unhandled("0xC0000094 \\(EXCEPTION_INT_DIVIDE_BY_ZERO\\)")},
        {"cut-mapping", "0xC0000006", Unhandled("0xC0000006 \\(EXCEPTION_IN_PAGE_ERROR\\)")},
        {"illegal", "0xC000001D", Unhandled("0xC000001D \\(EXCEPTION_ILLEGAL_INSTRUCTION\\)")},
        {"fatal-stop", "0x80000003", Unhandled("0x80000003 \\(EXCEPTION_BREAKPOINT\\)")},
        {"refused-call", "0xC000001C", Unhandled("0xC000001C \\(STATUS_INVALID_SYSTEM_SERVICE\\)")},
        {"abort", "abnormal", abnormal},
        {"throw", "abnormal", abnormal},
        {"pure", "abnormal", abnormal},
    };
    for (const auto& [action, tag, event] : cases) {
        SCOPED_TRACE(action);
        const support::RunResult result = RunWithDumpTool(Probe({action, "-p", "hunter2"}));
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(Dumped(),
                    MatchesRegex("[0-9]+\\*[0-9]+\n/.*/~dumps/" + tag + "probe2.dmp\n-proj\nGFH\nSigBlk:\t0+\n"));
        EXPECT_THAT(m_log.Take(), ElementsAre(MatchesRegex(R"(<11>zerovudev\[[0-9]+]: \[event 3] )" + event)));
    }
}

TEST_F(Crash, ACpuLimitAndARefusedCallSentFromOutsideTakeTheCrashPath) {
    for (const auto& [signal, tag, event] :
         {std::tuple{SIGXCPU, "abnormal", "0xEBADC0DE \\(\\?\\)"},
          {SIGSYS, "0xC000001C", "0xC000001C \\(STATUS_INVALID_SYSTEM_SERVICE\\)"}}) {
        SCOPED_TRACE(signal);
        PlantDumpTool(m_folder.Path("vedezave.exe"));
        std::filesystem::remove(m_folder.Path("waiting"));
        support::Child probe([&]() -> int { support::Exec(Probe({"hang"})); });
        ASSERT_TRUE(support::WaitUntil([&] { return support::Exists(m_folder.Path("waiting")); }));
        probe.Signal(signal);
        EXPECT_EQ(probe.Wait(), 3);
        EXPECT_THAT(Dumped(), HasSubstr("/~dumps/" + std::string(tag) + "probe2.dmp\n"));
        EXPECT_THAT(m_log.Take(), ElementsAre(MatchesRegex(".*\\[event 3] " + Unhandled(event))));
    }
}

TEST_F(Crash, AProcessThatHoldsSecretsGivesTheDumpToolNothing) {
    const support::RunResult result = RunWithDumpTool(Probe({"abort-holding-secrets"}));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(Dumped(), "");
    EXPECT_THAT(m_log.Take(), ElementsAre(MatchesRegex(".*\\[event 3] " + Unhandled("0xEBADC0DE \\(\\?\\)"))));
}

TEST_F(Crash, TheDumpToolGetsTheSuffixAsOneArgumentAndTheInteractiveSwitch) {
    const std::string suffix = "a\" $(b) " + std::string(91, 'c');
    const support::RunResult result = RunWithDumpTool(Probe({"abort", "--stp", suffix + "cut off", "-df", "2"}));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "Terminate: Fatal error: the application will be terminated now\n");
    EXPECT_THAT(Dumped(), HasSubstr("/~dumps_" + suffix + "/abnormalprobe2.dmp\n--messagebox\n-proj\nGFH\n--stp\n" +
                                    suffix + '\n'));
}

TEST_F(Crash, NoDumpToolIsTakenFromAnotherFolder) {
    const support::TempDir elsewhere;
    PlantDumpTool(elsewhere.Path("vedezave.exe"));
    support::Child probe([&]() -> int {
        std::filesystem::current_path(elsewhere.Path());
        support::Exec(Probe({"abort-at-start"}, {"PATH=" + elsewhere.Path()}));
    });
    EXPECT_EQ(probe.Wait(), 3);
    EXPECT_EQ(Dumped(), "");
    EXPECT_EQ(m_log.Take().size(), 1);
}

TEST_F(Crash, APureCallIsTracedFirst) {
    support::Run(Probe({"pure", "-tl", "1", "-tf", m_folder.Path("trace")}));
    EXPECT_THAT(support::ReadFile(m_folder.Path("trace")), HasSubstr("STDRPTHOOK: purecall_hook"));
}

TEST_F(Crash, ADiagnosticDumpLetsTheProcessGoOn) {
    support::RunResult result = RunWithDumpTool(Probe({"suffix", "-tl", "49966"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\n");
    EXPECT_THAT(Dumped(), HasSubstr("/diagprobe2.dmp"));
    EXPECT_THAT(m_log.Take(), ElementsAre(StartsWith("<12>")));

    result = RunWithDumpTool(Probe({"suffix", "-tl", "49966"}, {"ZQVT_UNIT_TEST=1", "ZQQG_USE_GROUPS=1"}));
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(Dumped(), HasSubstr("/0x22849FDFprobe2.dmp"));
    EXPECT_THAT(m_log.Take(), ElementsAre(StartsWith("<11>")));
}

/// A request that can never be met ends the process at once; one that fails while the system seems to have room (the
/// sanitizer's allocator refuses it) is waited for; one that the process's own limit of address space refuses, which
/// no wait changes, fails to its caller at once, so that the run can end with its error line.
TEST_F(Crash, AFailedAllocationIsRetriedOnlyWhileThereIsHope) {
    std::vector<std::pair<const char*, size_t>> terminating = {{"allocate-hopeless", 0}};
#if defined(__SANITIZE_ADDRESS__)
    terminating.emplace_back("allocate-refused", 101);
#else
    const support::RunResult limited = RunWithDumpTool(Probe({"allocate-refused", "-df", "2"}));
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, "bad_alloc\n");
    EXPECT_EQ(Dumped(), "");
#endif
    for (const auto& [action, waits] : terminating) {
        const support::RunResult result = RunWithDumpTool(Probe({action, "-df", "2"}));
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.out.size(), waits);
        EXPECT_THAT(result.err, EndsWith("Bad allocation: the application will be terminated now\n"));
        EXPECT_THAT(Dumped(), HasSubstr("/nomemoryprobe2.dmp"));
    }
}

TEST_F(Crash, WithoutTheHooksTheSystemDecides) {
    EXPECT_EQ(RunWithDumpTool(Probe({"unhooked-stop"})).status, 1);
    EXPECT_EQ(RunWithDumpTool(Probe({"unhooked-abort"})).status, 128 + SIGABRT);
    EXPECT_EQ(Dumped(), "");
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(Crash, UnderADebuggerTheSignalIsRaisedAgain) {
    support::Child debugger([&] {
        const pid_t probe = ::fork();
        if (probe == 0) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            support::Exec(Probe({"divide"}));
        }
        int status = 0;
        while (::waitpid(probe, &status, 0) == probe && WIFSTOPPED(status))
            ::ptrace(PTRACE_CONT, probe, nullptr,
                     static_cast<long>(WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status)));
        return WTERMSIG(status);
    });
    EXPECT_EQ(debugger.Wait(), SIGFPE);
    EXPECT_TRUE(m_log.Take().empty());
}

}  // namespace

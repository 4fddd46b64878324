/*
 * Checks how an event travels from a report call through the global reporter to the system log or
 * to a collector on a socket. The log tests put a listening socket in place of the daemon and
 * compare whole records, while the socket tests play the collector and read its line of JSON. In
 * between, errors are formatted for a report, and small reporters with a chosen action test how
 * the global pointer is replaced. That pointer is shared by the whole process, so the fixtures
 * undo their installation when they are destroyed.
 */
#include "std/rpt/reporter.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

#include "std/base/runtime.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/event_log_reporter.h"
#include "std/rpt/socket_reporter.h"
#include "std/trc/secrets.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/installation.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/system_log.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace ZQSTD;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

class EventLog : public testing::Test {
protected:
    EventLog() { SetupGlobalReporter(L"source"); }
    ~EventLog() override { RemoveGlobalReporter(); }

    // A syslog record starts with facility * 8 + severity. With the user facility, 1, an error is
    // 8 + 3 = 11, a critical event 10 and a warning 12.
    static std::string Record(int priority, const std::string& rest) {
        return '<' + std::to_string(priority) + ">source[" + std::to_string(::getpid()) + "]: " + rest;
    }
};

// The first marker in a text becomes the bar before the details, and later ones vanish, so a, b
// and c come out as "a | bc". A line break turns into a space, which keeps text from starting a
// record of its own. A null file and an empty one both leave out the position.
TEST_F(EventLog, AnEventIsOneRecordWithItsOrigin) {
    const std::wstring marker(kReportMarker);
    const std::tuple<std::wstring, int, const char*, int, std::string> cases[] = {
        {L"текст", -1, "x.cpp", SeverityError, Record(11, "[event 3] текст | [MOD] x.cpp@10")},
        {L"t", 1205, "x.cpp", SeverityCritical, Record(10, "[event 1205] t | [MOD][ID=1205] x.cpp@10")},
        {L"t", 1, nullptr, SeverityWarning, Record(12, "[event 1] t | [MOD]")},
        {L"a" + marker + L"b" + marker + L"c", 0, "", SeverityInfo, Record(14, "[event 0] a | bc; [MOD]")},
        {L"a\n<0>forged", 0, "", 7, Record(13, "[event 0] a <0>forged | [MOD]")},
    };
    const support::SystemLog log;
    for (const auto& [text, id, file, severity, record] : cases) {
        EXPECT_TRUE(ZQSTD_Report(text.c_str(), id, L"MOD", file, 10, severity));
        EXPECT_THAT(log.Take(), ElementsAre(record));
    }

    // This is 1.2 million bytes in UTF-8 on either side of the marker, yet it must arrive as one
    // record that still ends with its origin.
    const std::wstring huge(300'000, L'😀');
    ReportSite{L"MOD", "y.cpp", 5}.ReportCritical(huge + marker + huge);
    ZQSTD_GetGlobalReporter()->ReportWarning(nullptr, 9);
    EXPECT_THAT(log.Take(), ElementsAre(AllOf(StartsWith("<10>"), EndsWith("; [MOD] y.cpp@5")),
                                        StartsWith(Record(12, "[event 9]  | [][ID=9]"))));
}

TEST_F(EventLog, HidesTheSecretsTypedIntoAnOptionThatAServerQuotes) {
    HideTypedSecrets(L"app password=zz9secret");
    const support::SystemLog log;
    EXPECT_TRUE(ZQSTD_Report(L"Login failed for user 'app password=zz9secret'.", 18456, L"MOD", "", 1, SeverityError));
    // The password is masked even without the option's name in front of it, so the value itself is
    // what gets matched.
    ZQSTD_GetGlobalReporter()->ReportError(L"'zz9secret'", 2);
    EXPECT_THAT(log.Take(),
                ElementsAre(Record(11, "[event 18456] Login failed for user 'app password=***'. | [MOD][ID=18456]"),
                            StartsWith(Record(11, "[event 2] '***' | "))));
}

TEST_F(EventLog, ReachesADaemonOnAStreamAndSurvivesOneThatIsGone) {
    const support::SystemLog log(SOCK_STREAM);
    const support::TraceCapture trace(2);
    ZQSTD_Report(L"warned", 0, L"MOD", "", 0, SeverityWarning);
    // A stream keeps no message boundaries, so a zero byte ends the record here.
    EXPECT_THAT(log.Take(), ElementsAre(Record(12, "[event 0] warned | [MOD]") + '\0'));

    ::unlink(log.Path().c_str());
    // With a plain file at the path no connection can be made, and the report must still return
    // true. The unlink comes first because a socket's path cannot be opened for writing.
    support::WriteFile(log.Path(), "no socket");
    EXPECT_TRUE(ZQSTD_Report(L"informed", 0, L"MOD", "", 0, SeverityInfo));
    EXPECT_EQ(trace.Count("warned"), 2);
    EXPECT_FALSE(trace.Contains("informed"));
}

TEST_F(EventLog, AHostedInstallationReportsUnderItsSuffix) {
    const support::ScopedSuffix suffix(L"hostedinst7");
    const support::SystemLog log;
    // The fixture installed its reporter before the suffix was set, so it is set up again to pick
    // up the new name.
    SetupGlobalReporter(L"source");
    ZQSTD_GetGlobalReporter()->ReportError(L"t", 0);
    EXPECT_THAT(log.Take(), ElementsAre(StartsWith("<11>hostedinst7[")));
}

TEST(ErrorForReport, GivesTheCodeTheTextAndTheDetails) {
    const ZQERR::ErrorPtr error = ZQERR::BuildError(nullptr, kModule, ErrNotFound, "f.cpp", 12, L"gone %%1", {});
    EXPECT_EQ(FormatErrorForReport(error, true), L"#1186 gone %1");
    EXPECT_EQ(FormatErrorForReport(nullptr), L"");

    error->SetSubcode(-5);
    // Once localized, the error shows the localized text first, and its own text moves behind the
    // marker with the codes and the position.
    ZQERR_SetErrorLocalization(error, LocCanceledByUser, kModule);
    std::wostringstream stream;
    stream << ErrorForReport{error};
    EXPECT_EQ(stream.str(), L"#1186 (-5) " + ZQERR::LocalizedText(error) +
                                L"<5xppaALmx6aaJAgipsaZj0>Error information: 1186/-5 (gone %1), f.cpp, 12\n");
}

class CallingReporter final : public Reporter {
public:
    explicit CallingReporter(std::function<void()> action) : m_action(std::move(action)) {}
    void Report(const wchar_t*, int, const wchar_t*, const char*, int, int) override { m_action(); }

private:
    std::function<void()> m_action;
};

bool ReportSomething() {
    return ZQSTD_Report(L"t", kNoEventId, L"MOD", "", 0, SeverityError);
}

TEST(GlobalReporter, NeverThrowsAndEndsWithTheRuntimeBase) {
    EXPECT_FALSE(ReportSomething());
    CallingReporter failing([] { ZQSTD_THROW(ErrIo); });
    ZQSTD_SetGlobalReporter(&failing);
    EXPECT_FALSE(ReportSomething());

    CallingReporter quiet([] {});
    ZQSTD_Deinitialize();
    // A reporter set while the runtime is down is not used, and starting the runtime again leaves
    // none installed. So no pointer to these local reporters outlives the test.
    ZQSTD_SetGlobalReporter(&quiet);
    EXPECT_FALSE(ReportSomething());
    ZQSTD_Initialize();
    EXPECT_EQ(ZQSTD_GetGlobalReporter(), nullptr);
}

TEST(GlobalReporter, IsReplacedOnlyAfterItsRunningReports) {
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    CallingReporter slow([&] {
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    ZQSTD_SetGlobalReporter(&slow);
    const std::jthread reporting(ReportSomething);
    entered.get_future().wait();
    // Must block until the running report has returned, because its caller may destroy the old
    // reporter next. The report sleeps for 100 ms after signalling its entry, so a call that came
    // back early would find finished still false.
    ZQSTD_SetGlobalReporter(nullptr);
    EXPECT_TRUE(finished);
}

class SocketReporter : public testing::Test {
protected:
    SocketReporter() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 lets the system pick a free one, which getsockname() reads back. The socket is
        // bound but does not listen yet, so connections are refused until Collect() is called.
        EXPECT_EQ(::bind(m_collector.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        ::getsockname(m_collector.Get(), reinterpret_cast<sockaddr*>(&address), &size);
        m_port = std::to_string(ntohs(address.sin_port));
    }

    ~SocketReporter() override {
        ZQGSR::RemoveSocketReporter();
        EXPECT_EQ(ZQSTD_GetGlobalReporter(), &m_next);
    }

    static void Install(const std::string& address, const std::string& port) {
        support::WriteComponentValue("34/.core/.independent/QVM/target_address", address);
        support::WriteComponentValue("34/.core/.independent/QVM/target_port", port);
        ZQGSR::InstallSocketReporter(L"in\"st");
    }

    /// What the collector receives for one report.
    std::string Collect(const std::wstring& text) const {
        ::listen(m_collector.Get(), 1);
        // Reports on a second thread, because this one has to accept the connection. The socket
        // listens before the thread starts, or the connection would be refused. The read loop ends
        // when the reporter closes its side.
        const std::jthread reporting([&] { ZQSTD_Report(text.c_str(), -1, L"MOD", "x.cpp", 1, SeverityWarning); });
        const platform::Descriptor client(::accept(m_collector.Get(), nullptr, nullptr));
        std::string line;
        char buffer[4096];
        for (ssize_t count; (count = ::read(client.Get(), buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<size_t>(count));
        return line;
    }

    support::FreshProfile m_profile;
    support::ReportCapture m_next;
    platform::Descriptor m_collector{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::string m_port;
};

TEST_F(SocketReporter, SendsEachEventAsAWholeLineOfJson) {
    Install("127.0.0.1", m_port);
    EXPECT_EQ(Collect(L"t"),
              R"({"descr":"t","id":-1,"name":"gfh_event","type":"gauge","value":1,"zqinst":"in\"st","severity":2})"
              "\n");

    const std::string padding(1'000'000, 'x');
    // The bell character is dropped and the lone surrogate becomes U+FFFD, while the other control
    // characters must survive as escapes that Python's parser undoes.
    const std::string line = Collect(L"\"\\\t\n\r\a я😀\xDC80" + Utf8ToWide(padding));
    const support::RunResult parsed = support::Run(
        {.argv = {"/usr/bin/python3", "-c",
                  "import json, sys; "
                  "sys.stdout.buffer.write(json.loads(sys.stdin.buffer.read().decode())['descr'].encode())"},
         .input = line});
    EXPECT_TRUE(parsed.out == "\"\\\t\n\r я😀\uFFFD" + padding) << parsed.err;
    EXPECT_EQ(m_next.From(L"MOD").size(), 2);
}

// An empty address means no attempt to connect, a bound port that does not listen fails to
// connect, and an unknown service fails in the resolver as well. The next reporter gets three
// events in total, so repeated installations do not stack up.
TEST_F(SocketReporter, PassesTheEventOnWithoutACollector) {
    const std::tuple<std::string, std::string, size_t, size_t> cases[] = {
        {"", m_port, 0, 0}, {"127.0.0.1", m_port, 1, 0}, {"127.0.0.1", "no-such-service", 1, 1}};
    for (const auto& [address, port, connectFailures, resolverFailures] : cases) {
        Install(address, port);
        const support::TraceCapture trace(1);
        EXPECT_TRUE(ReportSomething());
        EXPECT_EQ(trace.Count("Connect() failed"), connectFailures);
        EXPECT_EQ(trace.Count("getaddrinfo() failed"), resolverFailures);
    }
    EXPECT_EQ(m_next.All().size(), 3);
    EXPECT_ERROR(ErrAssertionFailed, ZQGSR::InstallSocketReporter(L""));
}

}  // namespace

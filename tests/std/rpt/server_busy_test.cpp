/*
 * Checks that notices of an overloaded server are gathered in blocks and reported when a block
 * expires. A notice looks up its block in the timeout store and adds a new one if there is none.
 * The store here is a plain map without a timer, so Expire() decides when the blocks reach the
 * reporter. Handler and store are registered globally, and the fixture takes both away again.
 */
#include "std/rpt/server_busy.h"

#include <gtest/gtest.h>

#include <map>

#include "std/rpt/default_busy_handler.h"
#include "std/tmstg/timeout_store.h"
#include "tests/support/errors.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace ZQSTD;

class Store : public ZQTMSG::TimeoutStore {
public:
    void GetObject(const std::wstring& key, ZQTMSG::TimeoutObject** ppObject) override {
        if (!objects.contains(key))
            ZQSTD_THROW(ErrNotFound);
        objects[key].CopyTo(ppObject);
    }

    void AddObject(const std::wstring& key, ZQTMSG::TimeoutObject* object, int32_t lifetimeMs) override {
        EXPECT_EQ(lifetimeMs, 60'000);
        objects[key] = object;
    }

    void Expire() {
        // Empties the map before the callbacks run, so one that adds an object cannot disturb the
        // loop. The exchanged map lives until the loop ends and keeps the objects alive during
        // their callbacks.
        for (const auto& [key, object] : std::exchange(objects, {}))
            object->ZQTMSG_OnRemoved();
    }

    std::map<std::wstring, CAutoPtr<ZQTMSG::TimeoutObject>> objects;
};

class ServerBusy : public testing::Test {
protected:
    ServerBusy() { DefServerBusyHandlerImpl::Register(); }
    ~ServerBusy() override {
        DefServerBusyHandlerImpl::Unregister();
        // Clears the global pointer while m_store still exists, as members are destroyed after
        // this body.
        ZQTMSG_SetTimeoutStore(nullptr);
    }

    StackRcClassImpl<Store> m_store;
    support::ReportCapture m_reports;
    support::TraceCapture m_trace{5};
};

TEST_F(ServerBusy, WithoutAStoreAnEventIsOnlyTraced) {
    ZQSTD_NotifyServerBusy(L"ZQDB", nullptr, nullptr, "x.cpp", 7, SeverityWarning);
    DefServerBusyHandlerImpl::Unregister();
    ZQSTD_NotifyServerBusy(L"ZQDB", nullptr, nullptr, "x.cpp", 7, SeverityWarning);
    EXPECT_EQ(m_trace.Count("ZQDB: Denial of service event occured at x.cpp@7, code='', description='', severity=2"),
              1);
    EXPECT_TRUE(m_trace.Contains("Object ZQTMSG is not initialized"));
    EXPECT_TRUE(m_reports.All().empty());
}

TEST_F(ServerBusy, AStoreGathersLikeEventsIntoOneReport) {
    ZQTMSG_SetTimeoutStore(&m_store);
    ZQSTD_NotifyServerBusy(L"ZQDB", L"c", L"first", "x.cpp", 7, SeverityWarning);
    ZQSTD_NotifyServerBusy(L"ZQDB", L"c", L"second", "x.cpp", 8, SeverityWarning);
    ZQSTD_NotifyServerBusy(L"ZQDB", L"c", L"third", "x.cpp", 9, SeverityError);
    EXPECT_TRUE(m_store.objects.contains(L"ZQSVC_DSBH/ZQDB/c/2"));
    EXPECT_TRUE(m_reports.All().empty());

    m_store.Expire();
    const auto events = m_reports.From(L"ZQDB");
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].text,
              "Administration server was unable to perform operation because of high server load: Subsystem: 'ZQDB', "
              "id: 'c', subid: 'first'. <5xppaALmx6aaJAgipsaZj0> x.cpp@7");
    EXPECT_EQ(events[1].severity, SeverityError);
}

TEST_F(ServerBusy, ATestHookTakesTheBlocksInPlaceOfTheReporter) {
    struct Hook : DefServerBusyHandlerImpl {
        Hook() : DefServerBusyHandlerImpl(nullptr) {}
        void OnServerBusyHandler(const wchar_t*, const wchar_t* szwCode, const wchar_t*, const char*, int,
                                 int) override {
            // Appends, so a second call for the block would show up as "cc".
            codes += szwCode;
        }
        std::wstring codes;
    };
    const auto hook = MakeObject<Hook>();
    DefServerBusyHandlerImpl::Register(hook);
    ZQTMSG_SetTimeoutStore(&m_store);
    ZQSTD_NotifyServerBusy(L"ZQDB", L"c", L"", "", 0, SeverityWarning);
    m_store.Expire();
    EXPECT_EQ(hook->codes, L"c");
    EXPECT_TRUE(m_reports.All().empty());
}

}  // namespace

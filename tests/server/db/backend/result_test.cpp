/*
 * Builds recordsets from results held in memory, so that cells, chains and cursors can be tested
 * without a server. Make fills a list with equal one-column results and CreateRecordset turns it
 * into a chain, of which the test gets the first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "server/db/backend/decode.h"
#include "server/db/backend/recordset.h"
#include "tests/support/errors.h"
#include "tests/support/trace_capture.h"

namespace ZQDB {
namespace {

/// One column of integers, the same text in each row.
class Column final : public RsWrapper {
public:
    Column(BackendModule& backend, int64_t rows, const char* text) : RsWrapper(backend, rows, 1), m_text(text) {}

    std::string_view FieldName(int32_t) override { return "n"; }
    std::optional<std::string_view> Cell(int64_t, int32_t) override { return m_text; }

    // Ignores the type asked for and reads every cell as an integer, so a text such as "junk"
    // fails at the first read and not when the recordset is made.
    void Decode(std::string_view cell, int32_t, dbvalue_type_t, ValueData& data) override {
        DecodeNumber(cell, dbvtInt32, data);
    }

private:
    // Not copied, so the text must outlive the column; the tests pass literals.
    const char* m_text;
};

class Results : public testing::Test {
protected:
    ZQSTD::CAutoPtr<DbRecordset> Make(size_t results, int64_t rows, const char* text) {
        ResultList list;
        while (list.size() < results)
            list.push_back(std::make_unique<Column>(m_backend, rows, text));
        return CreateRecordset(m_backend, L"command", std::move(list));
    }

    // One for each test, so the count of live objects starts afresh.
    BackendModule m_backend{.name = L"ZQDBTEST", .valueTypeName = "ZQDBTEST::DbValueBaseImpl"};
};

TEST_F(Results, ACellThatFailsToLoadFailsAgainAndIsTracedForItsBackend) {
    const support::TraceCapture trace;
    // The recordset is a temporary that is released at the end of this line, so the cell has to
    // work without it.
    const auto cell = Make(1, 1, "junk")->Fields()->Item(0);
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, cell->GetType());
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, cell->IsNull());
    // Two reads give two traces: a failed load is not remembered as a value.
    EXPECT_EQ(trace.Count("ZQDBTEST::DbRsValueImpl::get_Value: pValue='junk'"), 2u);
    EXPECT_FALSE(trace.Contains("ZQDB::DbRsValueImpl"));
}

TEST_F(Results, ALongChainIsFreedWithoutRecursionAndCounted) {
    // Long enough that freeing each result from within the one before it would exhaust the stack.
    auto records = Make(200'000, 1, "1");
    const auto second = records->GetNextRecordset();
    // Only the two recordsets handed out count, not the 199,998 results still waiting behind them.
    EXPECT_EQ(m_backend.objects.Count(), 2);
    records.Release();
    EXPECT_EQ(m_backend.objects.Count(), 1);
    EXPECT_TRUE(second->GetNextRecordset());
}

TEST_F(Results, AnotherThreadMayReleaseAValueWhileTheCursorGoesOn) {
    const auto records = Make(1, 20'000, "7");
    // The value is fetched on this thread, before the cursor moves, and then belongs to the
    // reader, whose release can fall between any two of the 20,000 steps.
    std::thread reader([value = records->Fields()->Item(0)]() mutable {
        EXPECT_EQ(value->GetInt(), 7);
        value.Release();
    });
    for (; !records->DbEOF(); records->MoveNext()) {
        const auto fields = records->Fields();
        EXPECT_EQ(fields->Item(0)->GetInt() + fields->Item(0)->GetInt(), 14);
    }
    reader.join();
}

}  // namespace
}  // namespace ZQDB

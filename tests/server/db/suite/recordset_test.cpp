/*
 * Checks how recordsets are walked, searched and kept: moves between records and the places before
 * and after them, empty and closed sets, lookup of fields, and the life of values beyond their
 * recordset. Most tests get their data from Rows, where the record at position p holds the number
 * 10 + p, so a value proves the position. Checks of the shared implementation's refusals and
 * pooling are left out for a backend with its own recordsets.
 */
#include "tests/server/db/suite/fixture.h"

namespace suite {
namespace {

using ZQDB::kPosBof;
using ZQDB::kPosEof;
using ZQDB::kPosUnknown;

class Recordsets : public Connected {
protected:
    /// The records (10, "row 10"), (11, "row 11") and so on.
    RecordsetPtr Rows(int count) const {
        // Replaces the table of an earlier call, so a recordset from that call must not need it
        // any more. The ORDER BY below ties numbers to positions.
        CreateTable(L"n INT, s VARCHAR(20)");
        for (int n = 10; n < 10 + count; ++n)
            Execute(ZQSTD::Format(L"INSERT INTO t VALUES (%d, 'row %d')", n, n));
        return Query(L"SELECT n, s FROM t ORDER BY n");
    }
};

TEST_F(Recordsets, MoveInEveryDirection) {
    const RecordsetPtr records = Rows(4);
    const auto expectAt = [&](int64_t position) {
        EXPECT_EQ(records->Position(), position);
        EXPECT_EQ(records->DbBOF(), position == kPosBof);
        EXPECT_EQ(records->DbEOF(), position == kPosEof);
        // The places before the first and after the last record are negative positions, where
        // reading a field must fail.
        if (position >= 0)
            EXPECT_EQ(records->Fields()->Item(0)->GetInt(), 10 + position);
        else
            EXPECT_TRUE(support::ErrorOf([&] { records->Fields()->Item(0); }));
    };
    EXPECT_EQ(records->GetRecordCount(), 4);
    expectAt(0);

    using ZQDB::DbRecordset;
    const std::pair<void (DbRecordset::*)(), int64_t> steps[] = {
        {&DbRecordset::MovePrevious, kPosBof}, {&DbRecordset::MoveNext, 0},     {&DbRecordset::MoveLast, 3},
        {&DbRecordset::MoveNext, kPosEof},     {&DbRecordset::MovePrevious, 3}, {&DbRecordset::MovePrevious, 2},
        {&DbRecordset::MoveFirst, 0},          {&DbRecordset::MoveNext, 1},
    };
    for (const auto& [move, position] : steps) {
        (records->*move)();
        expectAt(position);
    }
    // Ends before the first record on purpose: the refused MovePrevious below needs that start,
    // and the final check shows that no refused move has shifted the position.
    for (const int64_t position : {int64_t{3}, int64_t{1}, kPosEof, int64_t{2}, kPosBof}) {
        records->Move(position);
        expectAt(position);
    }

    EXPECT_ERROR(ZQSTD::ErrBadParameter, records->Move(kPosUnknown));
    if (!Subject().sharedResults)
        return;
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, records->MovePrevious());
    // Four records have the positions 0 to 3, so 4 is the first one beyond them.
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, records->Move(4));
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, records->Move(-4));
    expectAt(kPosBof);
}

TEST_F(Recordsets, AnEmptyOneHasNamesButAClosedOneNoFields) {
    const RecordsetPtr empty = Rows(0);
    const RecordsetPtr closed = Rows(2);
    closed->Close();
    // No rows, closed, and a statement without any result set: moving in these is allowed and does
    // nothing, and both ends are reported at once.
    for (const RecordsetPtr& records : {empty, closed, Query(L"")}) {
        records->MoveFirst();
        records->MoveLast();
        records->Move(kPosBof);
        EXPECT_TRUE(records->DbEOF() && records->DbBOF());
        EXPECT_EQ(records->Position(), kPosUnknown);
        EXPECT_EQ(records->GetRecordCount(), 0);
        EXPECT_FALSE(records->GetNextRecordset());
    }
    EXPECT_EQ(empty->Fields()->Name(1), L"s");
    EXPECT_ERROR(ZQDB::ERR_RECORDSET_CLOSED, closed->Fields());
    if (Subject().sharedResults)
        EXPECT_EQ(support::MessageOf([&] { empty->Fields()->Item(0); }), L"Generic db error: \"Empty result set\"");
    else
        EXPECT_ERROR(ZQDB::ERR_GENERIC, empty->Fields()->Item(0));
}

TEST_F(Recordsets, FindFieldsByIndexOrExactName) {
    const std::wstring odd = m_literals->TranslateName(L"\u00E9 \"`", ZQDB::NameAlias);
    const auto fields = Query(L"SELECT 10 AS id, 20 AS id, 30 AS " + odd)->Fields();
    EXPECT_EQ(fields->Count(), 3);
    // Of two fields with the same name, the name finds the first; the second, with 20, can be
    // reached by its index alone.
    EXPECT_EQ(fields->Item(L"id")->GetInt(), 10);
    EXPECT_EQ(fields->Item(1)->GetInt(), 20);
    EXPECT_EQ(fields->Name(2), L"\u00E9 \"`");
    EXPECT_EQ(fields->Item(L"\u00E9 \"`")->GetInt(), 30);
    if (!Subject().sharedResults)
        return;
    // A name in the wrong case, a null name, the index just past the last field and a negative
    // one.
    for (const ZQDB::field_key_t key : {ZQDB::field_key_t(L"ID"), {static_cast<const wchar_t*>(nullptr)}, {3}, {-1}}) {
        EXPECT_ERROR(ZQSTD::ErrOutOfRange, fields->Item(key));
        EXPECT_ERROR(ZQSTD::ErrOutOfRange, fields->Name(key));
    }
}

TEST_F(Recordsets, WhatIsHeldKeepsItsRecordWhileTheRestIsReused) {
    constexpr int kRows = 130;  // More than the pools keep.
    RecordsetPtr records = Rows(kRows);
    const auto first = records->Fields();
    std::vector<ValuePtr> texts;
    std::vector<ZQSTD::CAutoPtr<ZQDB::DbFields>> snapshots;
    // The fields and the number of each record are let go at once, while its text stays held.
    // Reusing a held object would overwrite an earlier text.
    for (int n = 10; !records->DbEOF(); records->MoveNext(), ++n) {
        EXPECT_EQ(records->Fields()->Item(0)->GetInt(), n);
        texts.push_back(records->Fields()->Item(1));
    }
    // The SQL Server backend's fields read the current record of their recordset, as its cursor layer's do.
    for (records->MoveFirst(); Subject().sharedResults && !records->DbEOF(); records->MoveNext())
        snapshots.push_back(records->Fields());
    // From here on the values and snapshots have to live without their recordset and connection.
    records.Release();
    m_connection.Release();

    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(texts[row]->GetWstring(), L"row " + std::to_wstring(10 + row));
    for (size_t row = 0; row < snapshots.size(); ++row)
        EXPECT_EQ(snapshots[row]->Item(0)->GetInt(), 10 + static_cast<int>(row));
    if (!Subject().sharedResults)
        return;
    // The value of Item(1) is released at the end of this statement, and the next call gets the
    // same object back. The pointer serves for comparison only and is not read through.
    const ZQDB::DbValue* released = first->Item(1).Get();
    EXPECT_EQ(first->Item(0).Get(), released);
}

}  // namespace
}  // namespace suite

/*
 * Exercises a value object that belongs to no recordset: what each type stores, prints and
 * converts to, how integers are cut and extended, how null reads, and what a refused change leaves
 * behind. All the tests reuse the single value of the fixture, filling it again and again through
 * Create, so each new content must fully replace the last.
 */
#include "server/db/backend/value.h"

#include <gtest/gtest.h>

#include <functional>

#include "std/par/access.h"
#include "tests/support/errors.h"

namespace ZQDB {
namespace {

using ZQPAR::Value;

class PlainValue : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the parameter library stays up, and the backend
    // stays alive, until the value is gone.
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    BackendModule m_backend{.name = L"ZQDBTEST", .valueTypeName = "ZQDBTEST::DbValueBaseImpl"};
    ZQSTD::CAutoPtr<DbValue> m_value = ZQSTD::MakeObject<DbValueBaseImpl>(m_backend);
};

TEST_F(PlainValue, EachTypeHasItsTextItsParamsValueAndOnlyItsOwnGetters) {
    DbValue& v = *m_value;
    const struct {
        std::function<void()> create;
        dbvalue_type_t type;
        // Shows what was stored: Int16 keeps 100000 whole, Int32 keeps the low 32 bits of
        // 4294967297, which are 1, and Bool looks at all 64 bits, so 2^32 is true. Floating values
        // print with six significant digits, and a null character pointer gives an empty string,
        // not a null value.
        const wchar_t* text;
        Value::Types paramsType;
        // The one family of getters that may read this type: n for numbers, f for floating, t for
        // time, s for strings and b for binary.
        char kind;
    } cases[] = {
        {[&] { v.Create(100'000, dbvtInt16); }, dbvtInt16, L"100000", Value::INT_T, 'n'},
        {[&] { v.Create(int64_t{4'294'967'297}, dbvtInt32); }, dbvtInt32, L"1", Value::INT_T, 'n'},
        {[&] { v.Create(3'000'000'000u, dbvtInt64); }, dbvtInt64, L"3000000000", Value::LONG_T, 'n'},
        {[&] { v.Create(-1, dbvtUInt32); }, dbvtUInt32, L"4294967295", Value::INT_T, 'n'},
        {[&] { v.Create(UINT64_MAX, dbvtUInt64); }, dbvtUInt64, L"18446744073709551615", Value::LONG_T, 'n'},
        {[&] { v.Create(int64_t{1} << 32, dbvtBool); }, dbvtBool, L"1", Value::BOOL_T, 'n'},
        {[&] { v.Create(0.1, dbvtSingle); }, dbvtSingle, L"0.1", Value::FLOAT_T, 'f'},
        {[&] { v.Create(1234567.0f, dbvtDouble); }, dbvtDouble, L"1.23457e+06", Value::DOUBLE_T, 'f'},
        {[&] {
             // Milliseconds count forward even before 1970: second -1 plus 5 ms is 23:59:59.005.
             v.Create(ZQSTD::precise_time_t{-1, 5}, dbvtDateTime);
         },
         dbvtDateTime, L"31-12-1969 23:59:59.005", Value::DATE_TIME_T, 't'},
        {[&] { v.Create("\u00E9", dbvtChar); }, dbvtChar, L"\u00E9", Value::STRING_T, 's'},
        {[&] { v.Create(static_cast<const wchar_t*>(nullptr), dbvtVarChar); }, dbvtVarChar, L"", Value::STRING_T, 's'},
        {[&] { v.Create(ZQSTD::MakeMemoryChunk("\x0A\xFF", 2), dbvtBinary); }, dbvtBinary, L"0AFF", Value::BINARY_T,
         'b'},
        {[&] { v.Create("", 0, dbvtVarBinary); }, dbvtVarBinary, L"", Value::BINARY_T, 'b'},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.type);
        expected.create();
        // Type, text and parameter value are checked on the copy and the getters on the original,
        // so a clone that lost something shows up here.
        const auto copy = v.Clone();
        EXPECT_EQ(copy->GetType(), expected.type);
        EXPECT_EQ(copy->ToString(), expected.text);
        EXPECT_EQ(copy->GetValue()->GetType(), expected.paramsType);

        // Holds the question and the read to the same answer: a getter whose CanConvert says no
        // must throw, and one that says yes must not.
        const auto expectOnly = [&](char kind, bool converts, const std::function<void()>& read) {
            EXPECT_EQ(converts, expected.kind == kind);
            EXPECT_EQ(support::CodeOf(read), expected.kind == kind ? 0 : ERR_INVALID_TYPECAST);
        };
        expectOnly('n', v.CanConvertToNumeric(), [&] { v.GetBool(); });
        expectOnly('f', v.CanConvertToFloating(), [&] { v.GetFloat(); });
        expectOnly('t', v.CanConvertToTime(), [&] { v.GetTime(); });
        expectOnly('s', v.CanConvertToString(), [&] { v.GetString(); });
        // The comparison inside runs only if GetBinary returns, which means only for the binary
        // cases.
        expectOnly('b', v.CanConvertToBinary(), [&] { EXPECT_EQ(ZQSTD::Chunk2HexW(v.GetBinary()), expected.text); });
    }
}

TEST_F(PlainValue, IntegersAreCutAndExtendedByTheirType) {
    m_value->Create(-1, dbvtInt32);
    EXPECT_EQ(m_value->GetLongLong(), -1);
    // The value is cut to its own 32 bits before it is widened, so the result is 2^32 - 1 and not
    // 2^64 - 1.
    EXPECT_EQ(m_value->GetULongLong(), 4'294'967'295u);
    m_value->Create(3'000'000'000u, dbvtUInt32);
    EXPECT_EQ(m_value->GetLongLong(), 3'000'000'000);
    m_value->Create(int64_t{8'589'934'591}, dbvtInt64);
    // 8,589,934,591 is 2^33 - 1; its low 32 bits are all ones, which read as -1.
    EXPECT_EQ(m_value->GetInt(), -1);
}

TEST_F(PlainValue, NullReadsAsNothingButIsNoNumber) {
    // Old content comes first, to show that a null leaves none of it behind.
    m_value->Create(L"old", dbvtNVarChar);
    // A null chunk makes the value null whatever type is named with it.
    m_value->Create(static_cast<ZQSTD::MemoryChunk*>(nullptr), dbvtInt32);
    EXPECT_EQ(m_value->ToString(), L"<null>");
    EXPECT_EQ(m_value->GetWstring(), L"");
    // Text, time and binary getters answer a null with an empty result or -1, whereas the integer
    // getter throws.
    EXPECT_EQ(m_value->GetTime(), -1);
    EXPECT_FALSE(m_value->GetBinary());
    EXPECT_FALSE(m_value->GetValue());
    EXPECT_FALSE(m_value->CanConvertToString());
    EXPECT_ERROR(ERR_INVALID_TYPECAST, m_value->GetInt());
}

TEST_F(PlainValue, ARefusedChangeLeavesTheContent) {
    // The length is given because the text holds a zero character, at which a plain literal would
    // end.
    const std::wstring text(L"a\0b", 3);
    m_value->Create(text, dbvtNChar);
    EXPECT_EQ(support::MessageOf([&] { m_value->Create(1, dbvtEmpty); }), L"Invalid typecast, source='?'");
    EXPECT_EQ(support::MessageOf([&] { m_value->Create(true, dbvtSingle); }), L"Invalid typecast, source=''");
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->Create(1.5, dbvtInt32));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->Create(L"x", dbvtBinary));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->Create("x", 1, dbvtChar));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->Create(nullptr, 0, dbvtBinary));
    // No calendar date reaches that second, so the time is refused when stored and not later, when
    // it is printed.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->Create(ZQSTD::precise_time_t{INT64_MAX, 0}, dbvtDateTime));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_value->CopyFrom(nullptr));

    const BackendModule other{.name = L"ZQDBOTHER", .valueTypeName = "ZQDBOTHER::DbValueBaseImpl"};
    // The class is the same but the backend is not, and that alone forbids the copy.
    EXPECT_ERROR(ERR_INVALID_TYPECAST, m_value->CopyFrom(ZQSTD::MakeObject<DbValueBaseImpl>(other)));
    // Copying a value onto itself must not clear the content before reading it.
    m_value->CopyFrom(m_value);
    // Checks all the refusals above at once: had any of them changed the value before it threw,
    // the text would differ.
    EXPECT_EQ(m_value->GetWstring(), text);
    EXPECT_EQ(m_value->GetUtf8View(), std::string_view("a\0b", 3));
}

}  // namespace
}  // namespace ZQDB

/*
 * Checks how a database value converts between the variants that ADO uses, the types that callers
 * read, and the parameter values of ZQPAR. Values are made in two ways: written through Create, or
 * loaded on reading from a test double that stands in for a result field. Most cases sit at an
 * edge where a conversion could lose something: 64-bit limits, the scale of a decimal, times
 * before 1970, embedded zero characters, and null against not set.
 */
#include "server/db/ado/value.h"
#include "tests/server/db/ado/fixture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using platform::ado::Decimal;
using platform::ado::Variant;

class AdoValues : public AdoBackend {
protected:
    static ZQSTD::CAutoPtr<DbAdoValueBaseImpl> NewValue() { return ZQSTD::MakeObject<DbAdoValueBaseImpl>(); }

    /// A value as a result field would hold it.
    class Loaded : public DbAdoValueBaseImpl {
    public:
        explicit Loaded(Variant v) : m_v(std::move(v)) {}
        // How often the value was fetched, which shows whether a load is repeated.
        int reads = 0;
        bool fails = false;

    protected:
        bool get_Value(Variant& out) override {
            // Counted before the failure is raised, so failed loads count as well.
            ++reads;
            if (fails)
                throw platform::ado::ComError(platform::ado::kFail, L"lost");
            out = m_v;
            return true;
        }

    private:
        Variant m_v;
    };

    static ZQSTD::CAutoPtr<Loaded> Cell(Variant v) { return ZQSTD::MakeObject<Loaded>(std::move(v)); }

    ZQSTD::precise_time_t m_time;

    // The number is magnitude / 10^scale with the sign kept apart: Dec(12'345, 2) is 123.45, and
    // with true as the last argument -123.45.
    static Decimal Dec(unsigned __int128 magnitude, uint8_t scale, bool negative = false) {
        return {magnitude, scale, negative};
    }
};

TEST_F(AdoValues, KeepsTheTypesOfIntegersAndTheDigitsOfDecimals) {
    const auto cell = [](Variant v) { return Cell(std::move(v)); };
    EXPECT_EQ(cell(Variant::I2(-7))->GetType(), dbvtInt16);
    EXPECT_EQ(cell(Variant::I2(-7))->GetInt(), -7);
    EXPECT_EQ(cell(Variant::UI4(3'000'000'000u))->GetUInt(), 3'000'000'000u);
    // True reads as -1, the value of VARIANT_TRUE, when taken as an integer, but its text is "1".
    EXPECT_EQ(cell(Variant::Bool(true))->GetInt(), -1);
    EXPECT_EQ(cell(Variant::Bool(true))->ToString(), L"1");

    // Currency counts ten-thousandths, so -123,456 stands for -12.3456. The type offered is
    // double, while the exact digits stay available as text.
    const auto money = cell(Variant::Cy(-123'456));
    EXPECT_EQ(money->GetType(), dbvtDouble);
    EXPECT_EQ(money->GetDecimalText(), "-12.3456");
    EXPECT_DOUBLE_EQ(money->GetDouble(), -12.3456);

    const auto fraction = cell(Variant::FromDecimal(Dec(12'345, 2)));
    EXPECT_EQ(fraction->GetType(), dbvtDouble);
    EXPECT_EQ(fraction->GetDecimalText(), "123.45");
    // The scale settles the type: 500 with scale 2 is the whole number 5.00, yet it counts as a
    // double.
    const auto wholeWithScale = cell(Variant::FromDecimal(Dec(500, 2)));
    EXPECT_EQ(wholeWithScale->GetType(), dbvtDouble);
    EXPECT_EQ(wholeWithScale->GetDecimalText(), "5.00");
    // With scale 0 the size decides. 2^53 + 1 fits a signed 64-bit integer and would lose its last
    // digit as a double; 2^64 - 1 fits the unsigned type alone; -2^100 fits neither and is given
    // as text.
    const auto whole = cell(Variant::FromDecimal(Dec(9'007'199'254'740'993ULL, 0)));
    EXPECT_EQ(whole->GetType(), dbvtInt64);
    EXPECT_EQ(whole->GetLongLong(), 9'007'199'254'740'993LL);
    const auto unsignedWhole = cell(Variant::FromDecimal(Dec(18'446'744'073'709'551'615ULL, 0)));
    EXPECT_EQ(unsignedWhole->GetType(), dbvtUInt64);
    EXPECT_EQ(unsignedWhole->GetULongLong(), 18'446'744'073'709'551'615ULL);
    const auto huge = cell(Variant::FromDecimal(Dec(static_cast<unsigned __int128>(1) << 100, 0, true)));
    EXPECT_EQ(huge->GetType(), dbvtNVarChar);
    EXPECT_EQ(huge->GetWstring(), L"-1267650600228229401496703205376");
}

TEST_F(AdoValues, ReadsDatesOnBothSidesOf1970And2038) {
    // Milliseconds are split by rounding the seconds down, so the remainder stays between 0 and
    // 999: -1 ms is second -1 plus 999 ms, and -1000 ms is second -1 plus 0. The last case lies
    // past 2^31 seconds.
    const std::pair<int64_t, ZQSTD::precise_time_t> cases[] = {
        {0, {0, 0}},
        {-1, {-1, 999}},
        {-1000, {-1, 0}},
        {-315'619'200'000LL - 1, {-315'619'201, 999}},
        {2'209'078'800'123LL, {2'209'078'800, 123}},
    };
    for (const auto& [ms, expected] : cases) {
        ZQSTD::precise_time_t time;
        Cell(Variant::FromDate({ms}))->GetPreciseTime(&time);
        EXPECT_EQ(time.seconds, expected.seconds) << ms;
        EXPECT_EQ(time.milliseconds, expected.milliseconds) << ms;
    }
    const auto value = NewValue();
    // Second -1 plus 500 ms is half a second before 1970. Reading whole seconds must still give
    // -1, where rounding toward zero would give 0.
    for (const int32_t milliseconds : {0, 500}) {
        value->Create(ZQSTD::precise_time_t{-1, milliseconds}, dbvtDateTime);
        EXPECT_EQ(value->GetType(), dbvtDateTime);
        EXPECT_EQ(value->GetTime(), -1);
    }
    EXPECT_ERROR(ZQSTD::ErrBadParameter, value->Create(ZQSTD::precise_time_t{0, 0}, dbvtInt64));
}

TEST_F(AdoValues, FollowsTheWritingRules) {
    const auto value = NewValue();
    value->Create(int64_t{-1}, dbvtInt64);
    // A 64-bit integer is held as a decimal in the variant, so its sign is found in the decimal's
    // own flag.
    EXPECT_EQ(value->Var().DecimalValue().negative, true);
    EXPECT_EQ(value->GetInt(), -1);
    // Writing to a narrower type keeps the low bits: 4,294,967,301 is 2^32 + 5 and leaves 5, and
    // 300 - 256 leaves 44 in eight bits.
    value->Create(int64_t{4'294'967'301LL}, dbvtInt32);
    EXPECT_EQ(value->GetInt(), 5);
    value->Create(int32_t{300}, dbvtInt8);
    EXPECT_EQ(value->GetInt(), 44);
    value->Create(2.5, dbvtSingle);
    EXPECT_EQ(value->GetType(), dbvtSingle);
    EXPECT_EQ(value->GetFloat(), 2.5f);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, value->Create(2.5, dbvtInt32));
    EXPECT_ERROR(ERR_INVALID_TYPECAST, value->Create(true, dbvtDouble));
    // One leading byte order mark is accepted, two are refused.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, value->Create(L"\uFEFF\uFEFFx", dbvtNVarChar));
    value->Create(L"\uFEFFx", dbvtNVarChar);
    // The length is passed along, so the zero character in the middle doesn't end the text.
    value->Create(std::wstring(L"ab\0cd", 5), dbvtNVarChar);
    EXPECT_EQ(value->GetWstring(), std::wstring(L"ab\0cd", 5));
    value->Create(static_cast<const void*>("\x00\xFF"), 2, dbvtVarBinary);
    EXPECT_EQ(value->ToString(), L"00FF");

    const auto fresh = NewValue();
    // A value that was not written yet differs from null: numbers and times raise an error and the
    // text is empty. Clear turns it into null, after which the time reads as second -1 and the
    // text is "<null>".
    EXPECT_ERROR(ERR_INVALID_TYPECAST, fresh->GetInt());
    EXPECT_EQ(fresh->GetWstring(), L"");
    EXPECT_ERROR(ERR_INVALID_TYPECAST, fresh->GetPreciseTime(&m_time));
    fresh->Clear();
    fresh->GetPreciseTime(&m_time);
    EXPECT_EQ(m_time.seconds, -1);
    EXPECT_EQ(fresh->ToString(), L"<null>");
}

TEST_F(AdoValues, ALoadThatFailedFailsAgain) {
    const auto cell = Cell(Variant::I4(5));
    cell->fails = true;
    EXPECT_ERROR(ERR_GENERIC, cell->GetType());
    EXPECT_ERROR(ERR_GENERIC, cell->GetInt());
    cell->fails = false;
    EXPECT_EQ(cell->GetInt(), 5);
    // Two failed reads and one good one make three: a failure isn't remembered, so the next read
    // loads again and can succeed.
    EXPECT_EQ(cell->reads, 3);
}

TEST_F(AdoValues, MakesParamsValuesOfArraysAndSmallIntegers) {
    EXPECT_EQ(Cell(Variant::I2(7))->GetValue()->GetType(), ZQPAR::Value::INT_T);
    EXPECT_EQ(Cell(Variant::FromDecimal(Dec(12'345, 2)))->GetValue()->GetType(), ZQPAR::Value::DOUBLE_T);
    // The scale decides, not the digits: 123.00 is a fraction too.
    EXPECT_EQ(Cell(Variant::FromDecimal(Dec(12'300, 2)))->GetValue()->GetType(), ZQPAR::Value::DOUBLE_T);
    // The same digits with scale 0 make a 64-bit integer.
    EXPECT_EQ(Cell(Variant::FromDecimal(Dec(12'300, 0)))->GetValue()->GetType(), ZQPAR::Value::LONG_T);
    const ZQPAR::ValuePtr array =
        ZQPAR::Variant2ValueEx(Variant::Array({Variant::I4(7), Variant::Null(), Variant::Bstr(L"x")}));
    auto* items = ZQPAR::ValueAs<ZQPAR::ArrayValue>(array);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->GetSize(), 3u);
    EXPECT_EQ(items->At(0)->GetType(), ZQPAR::Value::INT_T);
    // A null inside an array becomes a null pointer that keeps its place, so the elements after it
    // don't shift. Code that walks the array has to check for it.
    EXPECT_EQ(items->At(1), nullptr);
    EXPECT_EQ(items->At(2)->GetType(), ZQPAR::Value::STRING_T);
    // -123.45 becomes -123: the fraction is cut off toward zero, where rounding down would give
    // -124.
    EXPECT_EQ(ZQPAR::Decimal2Int64(Dec(12'345, 2, true)), -123);
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    // Empty binary data is still binary: the conversion succeeds with a chunk of size 0. A string
    // is refused through the return value, not by an exception.
    EXPECT_TRUE(ZQPAR::Variant2MemoryChunk(ZQPAR::Binary2Variant(nullptr, 0), chunk));
    EXPECT_EQ(chunk->GetDataSize(), 0u);
    EXPECT_FALSE(ZQPAR::Variant2MemoryChunk(Variant::Bstr(L"x"), chunk));
}

}  // namespace
}  // namespace ZQDBADO

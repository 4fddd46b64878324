#include <cmath>

#include "tests/std/par/fixture.h"

namespace ZQPAR {
namespace {

using Values = WithParams;

ValuePtr CloneOf(Value* value) {
    ValuePtr copy;
    value->Clone(copy.Out());
    return copy;
}

TEST_F(Values, OrderWithinTheirType) {
    const ValuePtr one = MakeIntValue(1);
    const std::pair<ValuePtr, ValuePtr> ascending[] = {
        {MakeStringValue(nullptr), MakeStringValue(L"a")},
        {MakeStringValue(L"\U00010000"), MakeStringValue(L"\uFFFD")},
        {MakeBoolValue(false), MakeBoolValue(true)},
        {MakeIntValue(INT32_MIN), one},
        {MakeValue(CreateLongValue, 1), MakeValue(CreateLongValue, int64_t{1} << 32)},
        {MakeValue(CreateDateValue, nullptr), MakeValue(CreateDateValue, "2020")},
        {MakeValue(CreateDoubleValue, 0.25), MakeValue(CreateDoubleValue, 0.5)},
        {Binary(""), Binary("z")},
        {Binary("z"), Binary("aa")},
        {Binary("ab"), Binary("a\xFF")},
        {NullContainer(), MakeParamsValue(MakeParams())},
        {Array({MakeIntValue(9)}), Array({one, one})},
        {Array({nullptr, nullptr}), Array({nullptr, one})},
    };
    for (const auto& pair : ascending) {
        SCOPED_TRACE(&pair - ascending);
        const auto& [less, greater] = pair;
        EXPECT_LT(less->Compare(greater), 0);
        EXPECT_GT(greater->Compare(less), 0);
        EXPECT_EQ(less->Compare(CloneOf(less)), 0);
        EXPECT_EQ(greater->Compare(CloneOf(greater)), 0);
    }

    EXPECT_EQ(one->Compare(MakeStringValue(L"1")), 2);
    const ValuePtr nan = MakeValue(CreateFloatValue, NAN);
    EXPECT_EQ(nan->Compare(nan), -1);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, one->Compare(nullptr));
}

TEST_F(Values, TimeThatDoesNotFitIsInvalid) {
    const std::pair<int64_t, int32_t> cases[] = {
        {0, 0}, {INT32_MAX, INT32_MAX}, {-5, -1}, {(int64_t{1} << 32) + 5, -1}, {5 - (int64_t{1} << 32), -1}};
    for (const auto& [given, stored] : cases)
        EXPECT_EQ(ValueAs<DateTimeValue>(MakeValue(CreateDateTimeValue64, given))->GetValue(), stored) << given;
}

TEST_F(Values, SettersTakeAPartOfTheirOwnContent) {
    const ValuePtr values[] = {MakeStringValue(L"abc"), MakeValue(CreateDateValue, "abc"), Binary("abc")};
    StringValue& text = *ValueAs<StringValue>(values[0]);
    DateValue& date = *ValueAs<DateValue>(values[1]);
    BinaryValue& binary = *ValueAs<BinaryValue>(values[2]);

    text.SetValue(text.GetValue() + 1);
    date.SetValue(date.GetValue() + 1);
    binary.CopyValue(static_cast<const char*>(binary.GetValue()) + 1, 2);

    EXPECT_STREQ(text.GetValue(), L"bc");
    EXPECT_STREQ(date.GetValue(), "bc");
    EXPECT_EQ(BytesOf(&binary), "bc");
}

TEST_F(Values, AdoptedBufferIsFreedOnceByItsLastHolder) {
    const char buffer[] = "data";
    std::vector<const void*> freed;
    const auto onFree = [](const void* data, void* list) { static_cast<decltype(freed)*>(list)->push_back(data); };
    ValuePtr value = Binary("own");
    ValueAs<BinaryValue>(value)->SetValue(buffer, 4, onFree, &freed);
    const ValuePtr clone = CloneOf(value);
    BinaryValue& survivor = *ValueAs<BinaryValue>(clone);

    value.Release();
    EXPECT_EQ(survivor.GetValue(), buffer);
    EXPECT_TRUE(freed.empty());

    survivor.CopyValue(buffer, 0);
    EXPECT_EQ(freed, std::vector<const void*>{buffer});
    EXPECT_EQ(survivor.GetValue(), nullptr);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, survivor.SetValue(buffer, 4, nullptr, nullptr));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, survivor.CopyValue(nullptr, 1));
}

TEST_F(Values, ArrayChecksItsBoundsAndClonesDeeply) {
    const ParamsPtr nested = MakeParams({{L"x", 1}});
    const auto array = MakeArrayValue(1);
    array->SetAt(0, MakeParamsValue(nested));
    const ValuePtr clone = CloneOf(array);
    nested->Clear();

    EXPECT_EQ(GetIntValue(ParamsValueOrDefault(ValueAs<ArrayValue>(clone)->At(0), nullptr), L"x"), 1);
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, array->At(1));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, array->SetSize(0x7FFFFFFF));
}

TEST(ParamsModule, CreatesOnlyWhileStarted) {
    ZQPAR_Deinitialize();
    ZQPAR_Initialize();
    ZQPAR_Initialize();
    ZQPAR_Deinitialize();
    const ParamsPtr survivor = MakeParams({{L"a", L"b"}});
    ZQPAR_Deinitialize();

    EXPECT_EQ(support::MessageOf([] { MakeIntValue(1); }), L"Object ZQPAR is not initialized");
    EXPECT_ERROR(ZQSTD::ErrNotInitialized, MakeParams());
    EXPECT_EQ(GetStringValue(survivor, L"a"), L"b");
}

}  // namespace
}  // namespace ZQPAR

#include "tests/std/par/fixture.h"

namespace ZQPAR {
namespace {

using Access = WithParams;

ParamsPtr P(std::initializer_list<param_entry_t> entries) {
    return MakeParams(entries);
}

void Apply(Params* dest, Params* source, uint32_t mode) {
    ZQSTD::CAutoPtr<ValuesFactory> factory;
    ZQPAR_GetValuesFactory(factory.Out());
    ApplyParams(factory, dest, source, mode);
}

TEST_F(Access, TableSkipsNullValuesAndRefusesBadRows) {
    EXPECT_TRUE(Same(P({{L"a", ValuePtr()}, {L"b", 1}}), P({{L"b", 1}})));
    EXPECT_ERROR(ErrAlreadyExists, P({{L"a", 1}, {L"a", 2}}));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, P({{L"a", 1, Value::BINARY_T}}));
}

TEST_F(Access, StrictGettersRaiseWhereLenientOnesGiveADefault) {
    const ParamsPtr params = EveryType();
    EXPECT_EQ(GetStringValue(params, L"a"), L"я😀");
    EXPECT_TRUE(GetBoolValue(params, L"b"));
    EXPECT_EQ(GetIntValue(params, L"c"), -2);
    EXPECT_EQ(support::MessageOf([&] { GetIntValue(params, L"e"); }), L"Wrong type of parameter \"e\" value");
    EXPECT_ERROR(ErrNotExist, GetBoolValue(params, L"z"));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, GetParamsValue(nullptr, L"j"));

    EXPECT_FALSE(GetValueNoThrow(nullptr, L"a") || GetValueNoThrow(params, nullptr) || GetValueNoThrow(params, L""));
    EXPECT_EQ(IntValueOrZero(GetValueNoThrow(params, L"c")), -2);
    EXPECT_EQ(IntValueOrZero(GetValueNoThrow(params, L"d")), 0);
    EXPECT_EQ(StringValueOrEmpty(GetValueNoThrow(params, L"f")), L"");
    EXPECT_EQ(ParamsValueOrDefault(MakeIntValue(1), params), params);
    EXPECT_FALSE(ParamsValueOrDefault(NullContainer(), params));
}

TEST_F(Access, AppliesInEveryMode) {
    const ParamsPtr x = P({{L"x", 1}});
    const ValuePtr none = NullContainer();
    const struct {
        uint32_t mode;
        ParamsPtr source, dest, result;
        int error = 0;
    } cases[] = {
        {ApplySet, P({{L"a", 1}}), P({{L"a", 2}, {L"b", 2}}), P({{L"a", 1}, {L"b", 2}})},
        {ApplySet, P({{L"n", x}}), P({}), P({{L"n", P({})}}), ErrNotExist},
        {ApplyAdd, P({{L"a", 1}, {L"b", 1}}), P({{L"b", 2}}), P({{L"a", 1}, {L"b", 2}}), ErrAlreadyExists},
        {ApplyAdd, P({{L"n", x}}), P({{L"n", P({{L"y", 2}})}}), P({{L"n", P({{L"x", 1}, {L"y", 2}})}})},
        {ApplyReplace, P({{L"a", 1}, {L"n", x}}), P({{L"n", P({{L"x", 0}, {L"y", 2}})}}),
         P({{L"a", 1}, {L"n", P({{L"x", 1}, {L"y", 2}})}})},
        {ApplyReplace, P({{L"n", x}}), P({{L"n", 5}}), P({{L"n", 5}})},
        {ApplyReplace, P({{L"n", 5}}), P({{L"n", P({})}}), P({{L"n", 5}})},
        {ApplyReplace, P({{L"n", x}}), P({{L"n", NullContainer()}}), P({{L"n", x}})},
        {ApplyReplace, P({{L"n", none}}), P({{L"n", P({{L"y", 2}})}}), P({{L"n", none}})},
        {ApplyDelete, P({{L"a", 0}, {L"absent", 0}, {L"n", x}}), P({{L"a", 1}, {L"n", P({{L"x", 1}, {L"y", 2}})}}),
         P({{L"n", P({{L"y", 2}})}})},
        {ApplyDelete, P({{L"n", none}}), P({{L"n", x}}), P({})},
        {ApplyDelete, P({{L"n", x}}), P({{L"n", 5}}), P({{L"n", 5}})},
        {ApplyDelete, P({{L"n", x}}), P({}), P({}), ErrNotExist},
        {ApplyDelete, P({{L"n", none}}), P({}), P({}), ErrNotExist},
        {ApplyDelete, nullptr, P({{L"a", 1}}), P({})},
        {ApplyCopy, P({{L"n", x}}), P({{L"a", 1}, {L"n", 5}}), P({{L"n", x}})},
        {5, x, P({}), P({}), ZQSTD::ErrBadParameter},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const std::string sourceBefore = Save(test.source);
        EXPECT_ERROR(test.error, Apply(test.dest, test.source, test.mode));
        EXPECT_TRUE(Same(test.dest, test.result));
        EXPECT_EQ(Save(test.source), sourceBefore);
    }
}

TEST_F(Access, CopiesFromItselfOrFromItsOwnChild) {
    const ParamsPtr params = P({{L"n", P({{L"x", 1}})}});
    Apply(params, params, ApplyCopy);
    Params* child = GetParamsValue(params, L"n");
    Apply(params, child, ApplyCopy);
    EXPECT_TRUE(Same(params, P({{L"x", 1}})));
}

TEST_F(Access, MergePrefersTheFirstAndChangesNeither) {
    const auto merge = [](Params* first, Params* second) {
        ParamsPtr result;
        MergeParams(first, second, result.Out());
        return result;
    };
    const ParamsPtr first = P({{L"n", P({{L"a", 1}})}});
    const ParamsPtr second = P({{L"n", P({{L"a", 2}, {L"b", 3}})}});

    EXPECT_TRUE(Same(merge(first, second), P({{L"n", P({{L"a", 1}, {L"b", 3}})}})));
    EXPECT_EQ(GetIntValue(GetParamsValue(second, L"n"), L"a"), 2);
    EXPECT_TRUE(Same(merge(first, nullptr), first));
    EXPECT_NE(merge(nullptr, second), second);
    EXPECT_FALSE(merge(nullptr, nullptr));
}

TEST_F(Access, ReachesValuesByPath) {
    const wchar_t* const path[] = {L"s1", L"s2", nullptr};
    const auto read = [&](Params* mountPoint) {
        ValuePtr value;
        GetValueByPath(mountPoint, path, L"v", value.Out());
        return value;
    };
    const ParamsPtr params = P({{L"s1", P({{L"other", 0}})}});
    const ValuePtr value = MakeIntValue(1);

    ReplaceValueByPath(params, path, L"v", value);
    ReplaceValueByPath(params, nullptr, L"top", value);
    EXPECT_TRUE(Same(params, P({{L"s1", P({{L"other", 0}, {L"s2", P({{L"v", 1}})}})}, {L"top", 1}})));
    EXPECT_EQ(read(params), value);
    EXPECT_ERROR(ErrNotExist, read(P({})));
    EXPECT_ERROR(ErrNotExist, read(P({{L"s1", NullContainer()}})));
    EXPECT_ERROR(ErrWrongType, read(P({{L"s1", 5}})));
}

}  // namespace
}  // namespace ZQPAR

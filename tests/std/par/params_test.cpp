#include <thread>

#include "std/memory/heap_string.h"
#include "std/par/stack_callback.h"
#include "tests/std/par/fixture.h"

namespace ZQPAR {
namespace {

using Container = WithParams;

TEST_F(Container, OrdersNamesByUtf16Units) {
    const ParamsPtr params = MakeParams({{L"b", 1}, {L"\uFFFD", 1}, {L"B", 1}, {L"\U00010000", 1}, {L"a", 1}});
    const std::vector<std::wstring> expected = {L"B", L"a", L"b", L"\U00010000", L"\uFFFD"};

    std::vector<std::wstring> names = {L"stale"};
    GetParamsNames(params, names);
    EXPECT_EQ(names, expected);

    ZQSTD::HeapWstrArray array;
    params->GetNames(array);
    EXPECT_EQ(std::vector<std::wstring>(array.begin(), array.end()), expected);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, params->GetNames(array));
}

TEST_F(Container, RefusedWritesChangeNothing) {
    const ParamsPtr params = MakeParams({{L"a", 1}});
    const ValuePtr two = MakeIntValue(2);

    EXPECT_EQ(support::MessageOf([&] { params->AddValue(L"a", two); }), L"Parameter with name \"a\" already exists");
    EXPECT_EQ(support::MessageOf([&] { params->SetValue(L"A", two); }), L"Parameter with name \"A\" does not exist");
    EXPECT_ERROR(ErrNotExist, params->DeleteValue(L"b", true));
    EXPECT_FALSE(params->DeleteValue(L"b", false));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, params->ReplaceValue(L"", two));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, params->ReplaceValue(L"a", nullptr));
    EXPECT_TRUE(Same(params, MakeParams({{L"a", 1}})));

    EXPECT_TRUE(params->DeleteValue(L"a", true));
    EXPECT_FALSE(params->DoesExist(L"a"));
}

TEST_F(Container, ComparesBySizeThenNamesThenValues) {
    EXPECT_EQ(MakeParams({{L"z", 9}})->Compare(MakeParams({{L"a", 1}, {L"b", 1}})), -1);
    EXPECT_GT(MakeParams({{L"b", 1}})->Compare(MakeParams({{L"a", 9}})), 0);
    EXPECT_EQ(MakeParams({{L"a", 1}, {L"b", 1}})->Compare(MakeParams({{L"a", 1}, {L"b", L"1"}})), 2);
}

TEST_F(Container, CloneCopiesEverythingAndDuplicateOnlyContainers) {
    const ParamsPtr source = EveryType();
    ParamsPtr clone;
    ParamsPtr duplicate;
    source->Clone(clone.Out());
    source->Duplicate(duplicate.Out());
    EXPECT_TRUE(Same(clone, source));
    EXPECT_TRUE(Same(duplicate, source));

    for (const wchar_t* name : {L"a", L"l"}) {
        EXPECT_NE(GetValueNoThrow(clone, name), GetValueNoThrow(source, name));
        EXPECT_EQ(GetValueNoThrow(duplicate, name), GetValueNoThrow(source, name));
    }
    GetParamsValue(clone, L"j")->Clear();
    GetParamsValue(duplicate, L"j")->Clear();
    EXPECT_TRUE(Same(source, EveryType()));
}

TEST_F(Container, CopyFromClonesAndMoveFromEmptiesTheSource) {
    const ValuePtr value = MakeIntValue(1);
    const ParamsPtr source = MakeParams({{L"a", value}});
    const ParamsPtr dest = MakeParams({{L"a", 0}, {L"b", 2}});

    dest->CopyFrom(source);
    EXPECT_TRUE(Same(dest, MakeParams({{L"a", 1}, {L"b", 2}})));
    EXPECT_NE(GetValueNoThrow(dest, L"a"), value);

    dest->MoveFrom(source);
    dest->MoveFrom(dest);
    EXPECT_EQ(GetValueNoThrow(dest, L"a"), value);
    EXPECT_EQ(source->GetSize(), 0U);
}

TEST_F(Container, TakesFromAChildThatTheTakingReplaces) {
    for (const auto take : {&Params::CopyFrom, &Params::MoveFrom}) {
        const ParamsPtr parent = MakeParams({{L"n", MakeParams({{L"n", 1}, {L"o", 2}})}});
        Params* child = GetParamsValue(parent, L"n");
        (parent.Get()->*take)(child);
        EXPECT_TRUE(Same(parent, MakeParams({{L"n", 1}, {L"o", 2}})));
    }
}

TEST_F(Container, WriteToAReadOnlyTreeStopsTheProcess) {
    const ParamsPtr params = EveryType();
    params->MakeReadOnly();
    EXPECT_TRUE(StopsTheProcess([&] { params->DeleteValue(L"absent", false); }));
    EXPECT_TRUE(StopsTheProcess([&] { GetParamsValue(params, L"j")->AddValue(L"x", MakeIntValue(1)); }));
    EXPECT_TRUE(StopsTheProcess([&] { MakeParams()->MoveFrom(params); }));

    ParamsPtr copy;
    params->Clone(copy.Out());
    EXPECT_FALSE(StopsTheProcess([&] { GetParamsValue(copy, L"j")->Clear(); }));
}

void Walk(Params* params, const std::function<void()>& onValue) {
    struct Callback : StackCallback {
        void OnValue(const wchar_t*, Value*) override { action(); }
        std::function<void()> action;
    } callback;
    callback.action = onValue;
    ZQSTD::QueryAs<EnumValues>(params)->Enumerate(&callback);
}

TEST_F(Container, WriteDuringAWalkStopsTheProcess) {
    const ParamsPtr params = EveryType();
    EXPECT_TRUE(StopsTheProcess([&] { Walk(params, [&] { params->Clear(); }); }));

    EXPECT_ERROR(ErrNotExist, Walk(params, [&] { GetIntValue(params, L"absent"); }));
    EXPECT_FALSE(StopsTheProcess([&] { params->Clear(); }));
}

TEST_F(Container, ServesManyReadersAtOnce) {
    const ParamsPtr params = EveryType();
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                ParamsPtr copy;
                params->Clone(copy.Out());
                EXPECT_EQ(ZQPAR_CalcCrc(copy), ZQPAR_CalcCrc(params));
            }
        });
    }
    readers.clear();
}

}  // namespace
}  // namespace ZQPAR

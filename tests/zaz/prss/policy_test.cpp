/*
 * Checks how a policy is split into mandatory values and defaults, and how a malformed one is
 * reported. A policy is a tree of containers, each with a value and a flag: true sends the value
 * to the mandatory side, false to the defaults. The first test compares both results with expected
 * trees, and the second looks at the error, its message and its cause.
 */
#include "tests/zaz/prss/fixture.h"

namespace ZQPRSS::test {
namespace {

using Policies = PrssTest;
using ZQPAR::MakeIntValue;

// An unwrapped set counts as defaults throughout. Where a container holds named children, their
// flags decide, so a appears on both sides, with b=1 on one and c=2 on the other. An array is not
// split: 1, 3 and 4 are flagged false but follow their array to the mandatory side, and 5, flagged
// true, follows its own to the defaults.
TEST_F(Policies, SplitValueByValue) {
    const ZQPAR::ValuePtr plain = Nested({{L"x", 9}});
    const struct {
        const char* name;
        ParamsPtr policy, mandatory, defaults;
    } cases[] = {
        {"none", nullptr, nullptr, nullptr},
        {"not wrapped", MakeParams({{L"x", 1}}), nullptr, MakeParams({{L"x", 1}})},
        {"one value", Policy({{L"x", Node(5, true)}}), MakeParams({{L"x", 5}}), nullptr},
        {"a null container", Policy({{L"x", Nested({{kPolicyValue, ZQPAR::MakeParamsValue(nullptr)}})}}), nullptr,
         nullptr},
        {"an empty container", Policy({{L"x", Node(Nested({}), true)}}), MakeParams({{L"x", Nested({})}}), nullptr},
        {"children decide for themselves",
         Policy({{L"a", Node(Nested({{L"b", Node(1, true)}, {L"c", Node(2, false)}}), false)}}),
         MakeParams({{L"a", Nested({{L"b", 1}})}}), MakeParams({{L"a", Nested({{L"c", 2}})}})},
        {"an array decides for all it holds",
         Policy({{L"a", Node(ArrayOf({Node(1, false), nullptr, MakeIntValue(2), plain,
                                      Nested({{kPolicyValue, Nested({{L"b", Node(3, false)}})}}),
                                      Node(ArrayOf({Node(4, false)}), false)}),
                             true)},
                 {L"d", Node(ArrayOf({Node(5, true)}), false)}}),
         MakeParams({{L"a", ArrayOf({MakeIntValue(1), nullptr, MakeIntValue(2), plain, Nested({{L"b", 3}}),
                                     ArrayOf({MakeIntValue(4)})})}}),
         MakeParams({{L"d", ArrayOf({MakeIntValue(5)})}})},
    };
    for (const auto& test : cases) {
        ParamsPtr mandatory, defaults;
        GetMandatoryAndDefault(test.policy, mandatory.Out(), defaults.Out());
        EXPECT_TRUE(Same(mandatory, test.mandatory)) << test.name;
        EXPECT_TRUE(Same(defaults, test.defaults)) << test.name;
    }
}

// The place names the container around the faulty entry, not the entry itself, so a fault directly
// below the root has an empty place. Array indexes start at 0 and count null entries, hence
// Array[1].
TEST_F(Policies, AMalformedNodeIsReportedOnceWithItsPlaceAndCause) {
    const struct {
        ParamsPtr policy;
        std::wstring place;
        int cause;
    } cases[] = {
        {Policy({{L"x", Nested({{kPolicyValue, 1}})}}), L"", ZQPAR::ErrNotExist},
        {Policy({{L"x", ZQPAR::MakeParamsValue(nullptr)}}), L"", ZQPAR::ErrWrongType},
        {Policy({{L"a", Node(Nested({{L"b", Node(Nested({{L"x", 1}}), true)}}), true)}}), L"a / b",
         ZQPAR::ErrWrongType},
        {Policy({{L"a", Node(ArrayOf({nullptr, Node(Nested({{L"x", Nested({})}}), true)}), true)}}), L"Array[1] / _",
         ZQPAR::ErrNotExist},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(ZQSTD::WideToUtf8(test.place));
        // Neither result is asked for, yet the whole tree is still checked.
        const auto error = support::ErrorOf([&] { GetMandatoryAndDefault(test.policy, nullptr, nullptr); });
        ASSERT_TRUE(ZQERR::IsError(error, kModule, ErrPolicyFormat));
        ZQERR::ErrorPtr cause;
        // The cause sits directly below the policy error even for a fault two levels down, so the
        // levels between add no wrapping of their own.
        error->GetError2()->GetPreviousError(cause.Out());
        ASSERT_TRUE(ZQERR::IsError(cause, ZQPAR::kModule, test.cause));
        EXPECT_EQ(error->GetMsg(),
                  L"'While processing container '" + test.place + L"' an error occurred: ''" + cause->GetMsg() + L"'");
    }
    // A fault in the outermost wrapper comes through as it is, without the policy error around it.
    EXPECT_ERROR(ZQPAR::ErrWrongType, GetMandatoryAndDefault(MakeParams({{kPolicyValue, 1}}), nullptr, nullptr));
}

}  // namespace
}  // namespace ZQPRSS::test

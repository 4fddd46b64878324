#include <gmock/gmock.h>

#include "std/base/query.h"
#include "std/err/message_modules.h"
#include "std/err/system_error.h"
#include "tests/support/errors.h"
#include "tests/support/trace_capture.h"

namespace ZQERR {

// Outside the unnamed namespace, so that its traced name is the same under every compiler.
std::vector<int> FailAndTrace(const std::function<void()>& action) try {
    action();
    return {};
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(L"TEST");
}

namespace {

using namespace ZQSTD;
using support::ErrorOf;
using support::MessageOf;

TEST(Error, TakesItsMessageFromTheTableOrTheCaller) {
    EXPECT_EQ(MessageOf([] { ZQSTD_THROW(ErrNotInitialized, L"X"); }), L"Object X is not initialized");
    EXPECT_EQ(MessageOf([] { ZQSTD_THROW(ErrSystem); }), L"System error 0x%X (%ls)");
    EXPECT_EQ(MessageOf([] { ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC, L"100%s"); }),
              L"Generic db error: \"100%s\"");
    EXPECT_EQ(MessageOf([] { ZQERR_THROW(L"UNKNOWN", 1); }), L"");
    EXPECT_EQ(MessageOf([] { ZQSTD_THROW_TEXT(ErrIo, L"%ls", std::wstring(9000, L'x')); }).size(), 8191U);
    EXPECT_EQ(MessageOf([] { ZQSTD_ASSERT(1 > 2); }), L"Assertion \"1 > 2\" failed");
}

TEST(Error, HasTextsOnlyWhileItsModuleIsStarted) {
    const auto message = [] { return MessageOf([] { ZQERR_THROW(L"ZQCERTUTIL", 2906, 3); }); };
    ZQCERTUTIL_Initialize();
    ZQCERTUTIL_Initialize();
    ZQCERTUTIL_Deinitialize();
    EXPECT_EQ(message(), L"Invalid version 3.");
    ZQCERTUTIL_Deinitialize();
    ZQCERTUTIL_Deinitialize();
    EXPECT_EQ(message(), L"");
}

TEST(Error, AnswersQueriesWithUsableInterfaces) {
    const ErrorPtr error = ErrorOf([] { ZQSTD_THROW(ErrIo); });
    const auto base = QueryAs<ZQBaseQI>(error->GetError2());
    EXPECT_EQ(QueryAs<Error>(base), error);

    void* found = nullptr;
    EXPECT_FALSE(base->QueryInterface("zqerr::error", &found));
    ASSERT_TRUE(base->QueryInterface("ZQERR::ErrorLocalization", &found));
    const auto held = CAutoPtr<ErrorLocalization2>::Adopt(static_cast<ErrorLocalization2*>(found));
    EXPECT_EQ(MessageOf([&] { base->QueryInterface("ZQERR::Error", &found); }), L"Bad parameter \"ppObject\"");
}

TEST(Error, ClonesItsChainAndLocalisationsDeeply) {
    const ErrorPtr cause = ErrorOf([] { ZQSTD_THROW(ErrIo); });
    ZQERR_SetErrorLocalization(cause, LocFileDelete, nullptr, L"5", L"denied", L"a.txt");
    const ErrorPtr error = ErrorOf([] { ZQSTD_THROW(ErrCanceled); });
    error->GetError2()->SetPreviousError(cause);

    CAutoPtr<Error2> clone;
    error->GetError2()->Clone(clone.Out());
    cause->SetSubcode(9);
    ZQERR_SetErrorLocalization(cause, LocCanceledByUser, nullptr);

    ErrorPtr clonedCause;
    clone->GetPreviousError(clonedCause.Out());
    EXPECT_EQ(clone->GetId(), ErrCanceled);
    EXPECT_FALSE(ZQERR_IsLocalized(clone->GetError()));
    EXPECT_EQ(clonedCause->GetSubcode(), 0);
    EXPECT_EQ(LocalizedText(clonedCause), L"Error 5 ('denied') occured while deleting file 'a.txt'");
    EXPECT_EQ(LocalizedText(cause), L"Operation is cancelled by user");
    const auto loc = QueryAs<ErrorLocalization2>(clonedCause->GetError2());
    EXPECT_STREQ(loc->GetLocParam(0), L"");
    EXPECT_STREQ(loc->GetLocParam(4), L"");
}

TEST(Catch, TurnsAnythingIntoAnErrorAndTracesItTwice) {
    const struct {
        std::function<void()> action;
        int code;
        std::string traced;
    } cases[] = {
        {[] { ZQSTD_THROW(ErrNotFound); }, ErrNotFound, "(1186/0x0 (\"Object not found\"), \"ZQSTD\""},
        {[] { throw std::runtime_error("50%s"); }, ErrUnspecified, "(1182/0x0 (\"50%s\")"},
        {[] { throw 1; }, ErrUnexpectedFault, "(1225/0x0 (\"Unexpected fault.\")"},
        {[] { throw static_cast<Error*>(nullptr); }, ErrNoMemory, "(1183/0x0"},
    };
    for (const auto& test : cases) {
        const support::TraceCapture trace;
        EXPECT_ERROR(test.code, FailAndTrace(test.action));
        EXPECT_EQ(trace.Count("TEST: #1, Error was caught in ZQERR::FailAndTrace, "), 2U);
        EXPECT_EQ(trace.Count(test.traced), 2U);
    }
}

TEST(Catch, TracesOnlyProgrammingErrorsWhenThrown) {
    const support::TraceCapture trace(1);
    EXPECT_ERROR(ErrNotFound, ZQSTD_THROW(ErrNotFound));
    EXPECT_ERROR(ErrOutOfRange, ZQSTD_THROW(ErrOutOfRange));
    EXPECT_EQ(trace.Count("Error was caught in ZQERR_throwError"), 1U);
    EXPECT_TRUE(trace.Contains("(1188/"));
}

TEST(SystemError, MapsNumbersOrKeepsThemAsSubcodes) {
    const struct {
        uint32_t number;
        bool map;
        int code;
        uint32_t subcode;
        std::wstring message;
    } cases[] = {
        {5, true, ErrAccessDenied, 0, L"Permission denied"},
        {0xC0000022, true, ErrAccessDenied, 0, L"Permission denied"},
        {112, true, ErrNoSpace, 0, L"No space left on device"},
        {5, false, ErrSystem, 5, L"System error 0x5 (Permission denied)"},
        {0x80070002, true, ErrSystem, 0x80070002, L"System error 0x80070002 (No such file or directory)"},
        {70000, true, ErrSystem, 70000, L"System error 0x11170 (System error 70000 occured)"},
    };
    for (const auto& test : cases) {
        const ErrorPtr error = ErrorOf([&] { ZQSTD_ThrowErrorCode(nullptr, test.number, "f", 1, test.map); });
        EXPECT_EQ(error->GetId(), test.code);
        EXPECT_EQ(static_cast<uint32_t>(error->GetSubcode()), test.subcode);
        EXPECT_EQ(error->GetMsg(), test.message);
        EXPECT_EQ(ZQERR_IsLocalized(error), test.code == ErrAccessDenied);
    }
    EXPECT_STREQ(ErrorFromComError(0x80040E14, L"x", "f", 1)->GetMsg(), L"COM error 0x80040E14 (wcode: 3092) 'x'");
}

}  // namespace
}  // namespace ZQERR

/*
 * Times its own construction and destruction at trace level 5 and traces the user name on
 * construction; neither body itself switches or restores the thread's identity.
 */
#include "std/thr/impersonation_keeper.h"

#include "std/time/scope_timer.h"
#include "std/trc/tracer.h"

namespace ZQWAT {
namespace {

constexpr const wchar_t* kModule = L"ZQWAT";
constexpr int kLevel = 5;

}  // namespace

CImpersonationKeeper::CImpersonationKeeper() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQWAT::CImpersonationKeeper::CImpersonationKeeper", kLevel);
    ZQSTD::TraceUserName(kLevel);
}

CImpersonationKeeper::~CImpersonationKeeper() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQWAT::CImpersonationKeeper::~CImpersonationKeeper", kLevel);
}

}  // namespace ZQWAT

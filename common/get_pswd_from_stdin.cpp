#include "common/get_pswd_from_stdin.h"

#include "platform/secret.h"
#include "platform/terminal.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/system_error.h"
#include "std/time/scope_timer.h"

namespace COMMON {
namespace {

/// Room for any real password, so that growing leaves no copy of it behind.
constexpr size_t kLineCapacity = 4096;

void Check(platform::ErrorCode code) {
    if (code == platform::kOperationAborted)
        ZQSTD_THROW(ZQSTD::ErrCanceled);
    if (code != platform::kSuccess)
        ZQSTD_ThrowErrorCode(nullptr, code, __FILE__, __LINE__, false);
}

}  // namespace

ZQVTPWD::pswd_basic_string<wchar_t> GetFromStdin(const wchar_t* szwPrompt, bool bHide) {
    const ZQDBG::CDbgTimeMeasurer3 timer(L"COMMON", "COMMON::GetFromStdin", 4);
    ZQSTD_CHECK(szwPrompt, szwPrompt);

    // A hidden answer is a secret.
    if (bHide)
        platform::HoldSecrets();
    // The echo is off before the prompt shows, however fast the answer comes. An answer read from a file or a pipe
    // has nobody to ask: its prompt, and the line end that stands for the Enter that a terminal does not echo, would
    // only stand in the job's log. On a terminal they go where the answer is typed, not into an output sent to a file.
    platform::HiddenInput terminal;
    const platform::ErrorCode hidden = bHide ? terminal.Hide() : platform::kSuccess;
    const bool asks = platform::InputIsTerminal();
    if (asks)
        platform::WriteToInputTerminal(ZQSTD::WideToAnsi(szwPrompt));
    Check(hidden);

    std::string line;
    line.reserve(kLineCapacity);
    const platform::ErrorCode read = platform::ReadInputLine(line, ZQSTD_GetShutdownFlag);
    const auto bytes = ZQVTPWD::TakeSecret(std::move(line));
    if (bHide && asks)
        platform::WriteToInputTerminal("\n");
    Check(terminal.Restore());
    Check(read);
    return ZQVTPWD::TakeSecret(ZQSTD::AnsiToWide(bytes));
}

}  // namespace COMMON

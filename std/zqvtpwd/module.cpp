// OpenSSL 3 deprecates the random method, yet has no other way to reach every library context.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "std/base/module.h"

#include <openssl/rand.h>

#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/err/catch.h"
#include "std/zqvtpwd/error_trace.h"
#include "std/zqvtpwd/password_policy.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace ZQVTPWD {

namespace {

constinit ZQSTD::CountedModule g_module;

int FillFromKernel(unsigned char* buffer, int count) {
    if (count < 0)
        return 0;
    const platform::ErrorCode result = platform::FillRandom(std::as_writable_bytes(std::span(buffer, count)));
    if (result != platform::kSuccess)
        TraceWinApiError(result, __FILE__, __LINE__);
    return result == platform::kSuccess ? 1 : 0;
}

// The kernel's generator needs no seed and no lock.
constexpr RAND_METHOD CapiRandMethod = {
    .seed = [](const void*, int) { return 1; },
    .bytes = FillFromKernel,
    .cleanup = nullptr,
    .add = [](const void*, int, double) { return 1; },
    .pseudorand = FillFromKernel,
    .status = [] { return 1; },
};

// Null gives the choice back to OpenSSL.
void SetRandomMethod(const RAND_METHOD* method) {
    if (RAND_set_rand_method(method) <= 0)
        TraceOpenSslErrors(__FILE__, __LINE__);
}

// This runs at every start of the program. OpenSSL loads its tables by itself when they are first needed, and is
// not asked for its current method either, as it would read its configuration to answer.
void InitCrypto() {
    unsigned char probe = 0;
    if (FillFromKernel(&probe, sizeof probe))
        SetRandomMethod(&CapiRandMethod);
}

}  // namespace

}  // namespace ZQVTPWD

using namespace ZQVTPWD;

void ZQVTPWD_Init() try {
    g_module.Start([] {
        ZQERR_RegisterLocalizations(kModule, PasswordPolicyTexts());
        InitCrypto();
    });
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
    ZQSTD_FatalStop();
}

void ZQVTPWD_Deinit() try {
    g_module.Stop([] {
        SetRandomMethod(nullptr);
        ZQERR_UnregisterLocalizations(kModule);
    });
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
    ZQSTD_FatalStop();
}

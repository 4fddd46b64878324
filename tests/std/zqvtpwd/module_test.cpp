/*
 * Checks what the module sets up for the whole process, namely its random method, policy texts,
 * legacy ciphers and handling of OpenSSL's error queue, and also the password character groups and
 * the wiping of password strings. Init and Deinit work as a count that already stands at one when
 * a test begins, so a test that takes it to zero must start the module again or do so in a Child.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include "std/base/module.h"

#include <gmock/gmock.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "platform/libcrypto.h"
#include "std/memory/heap_string.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/error_trace.h"
#include "std/zqvtpwd/password_policy.h"
#include "std/zqvtpwd/pswd_string.h"
#include "std/zqvtpwd/zqvtpwd.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

using namespace ZQVTPWD;

namespace {

bool UsesKernelGenerator() {
    return RAND_get_rand_method() != RAND_OpenSSL();
}

bool HasPolicyTexts() {
    ZQSTD::HeapWstr text;
    // L"none" is the fallback when the module's text is not registered, so the prefix tells the
    // two apart.
    ZQERR_GetLocTemplate(kModule, LocPasswordLength, &text, L"none");
    return std::wstring_view(text.Get()).starts_with(L"The password cannot have less than 8");
}

void ForbidGetRandom() {
    // A match on SYS_getrandom jumps 0 instructions ahead, to the ENOSYS return; another number
    // skips 1, to the allow. The filter cannot be lifted again, so it belongs in a Child.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {std::size(filter), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        throw std::runtime_error("no seccomp filter");
}

TEST(ProtectedDataModule, HoldsRandomMethodAndTextsUntilTheLastStop) {
    ZQVTPWD_Init();
    ZQVTPWD_Deinit();
    EXPECT_TRUE(UsesKernelGenerator());
    EXPECT_TRUE(HasPolicyTexts());

    // The runtime base's own start.
    ZQVTPWD_Deinit();
    EXPECT_FALSE(UsesKernelGenerator());
    EXPECT_FALSE(HasPolicyTexts());
    ZQVTPWD_Init();

    std::array<uint8_t, 32> first = {};
    std::array<uint8_t, 32> second = {};
    EXPECT_EQ(RAND_status(), 1);
    EXPECT_EQ(RAND_bytes(first.data(), first.size()), 1);
    EXPECT_EQ(RAND_priv_bytes(second.data(), second.size()), 1);
    EXPECT_NE(first, second);
}

TEST(ProtectedDataModule, NeverPretendsToHaveRandomBytes) {
    const support::TraceCapture trace(4);
    support::Child child([] {
        ForbidGetRandom();
        uint8_t bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 0)
            return 1;

        // A start without the kernel's generator leaves OpenSSL its own.
        ZQVTPWD_Deinit();
        // The Deinit before it took the count to zero, so this is a real start that has to choose
        // a generator anew.
        ZQVTPWD_Init();
        // Writes the Child's traces out before it ends, for the parent to count.
        ZQSTD_TraceFlush();
        return UsesKernelGenerator() ? 2 : 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(trace.Count("WinAPI error, file:"), 2U);
}

TEST(ProtectedDataModule, KeepsLegacyCiphersAwayFromTheDatabaseClients) {
    EXPECT_TRUE(platform::FindCipher("RC4"));
    // Asked after the look-up, so a provider loaded for RC4 into the default context would show.
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
}

TEST(ProtectedDataModule, TracesAndEmptiesTheErrorQueue) {
    ERR_raise(ERR_LIB_USER, 9);
    TraceOpenSslErrors("untraced.cpp", 1);
    EXPECT_EQ(ERR_peek_error(), 0U);

    const support::TraceCapture trace(4);
    ERR_raise(ERR_LIB_USER, 1);
    ERR_raise(ERR_LIB_USER, 2);
    TraceOpenSslErrors("caller.cpp", 7);
    // The codes are ERR_LIB_USER << 23 plus the reason: 128 * 8388608 + 1 = 1073741825. The oldest
    // error comes first.
    EXPECT_THAT(trace.Text(), testing::ContainsRegex("file:caller.cpp, line:7; error code: 1073741825, message: error:"
                                                     ".*file:caller.cpp, line:7; error code: 1073741826"));
    EXPECT_EQ(trace.Count("OpenSSL error"), 2U);
}

TEST(PasswordCharClasses, HoldTheFourGroups) {
    std::map<CharClass, std::string> groups;
    // Characters are appended in the order of the table, so the expected strings hold only while
    // it ascends within each group.
    for (const auto& [character, charClass] : PasswordCharClasses())
        groups[charClass] += character;
    EXPECT_EQ(groups[CharClass::Upper], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(groups[CharClass::Lower], "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(groups[CharClass::Digit], "0123456789");
    EXPECT_EQ(groups[CharClass::Special], "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

TEST(PasswordString, LeavesNoShortTextInTheObject) {
    using Password = pswd_basic_string<char>;
    // A text this short can lie in the string object itself; storage of the test's own lets it
    // look at those bytes after the destructor has run.
    alignas(Password) char storage[sizeof(Password)] = {};
    std::string source = "hunter2";
    (new (storage) Password(TakeSecret(std::move(source))))->~Password();

    EXPECT_EQ(std::string_view(storage, sizeof storage).find("hunter2"), std::string_view::npos);
    // NOLINTNEXTLINE(bugprone-use-after-move): the source must be left wiped.
    EXPECT_EQ(source, std::string(7, '\0'));
}

}  // namespace

#include "std/zqvtpwd/password_policy.h"

#include <array>

namespace ZQVTPWD {

namespace {

constexpr ZQERR::TableEntry kTexts[] = {
    {LocPasswordLength, L"The password cannot have less than 8 and more than 16 characters"},
    {LocPasswordClasses,
     L"The password must contain characters at least from any 3 of following 4 groups:"
     L"\n - A-Z"
     L"\n - a-z"
     L"\n - 0-1"
     L"\n - @#$%^&*-_!+=[]{}|\\:',.?/`~\"();"},
};

constexpr CharClass ClassOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return CharClass::Upper;
    if (c >= 'a' && c <= 'z')
        return CharClass::Lower;
    return c >= '0' && c <= '9' ? CharClass::Digit : CharClass::Special;
}

// The four classes together are exactly the visible ASCII characters.
constexpr auto kCharClasses = [] {
    std::array<PasswordChar, '~' - '!' + 1> table = {};
    for (char c = '!'; c <= '~'; ++c)
        table[c - '!'] = {c, ClassOf(c)};
    return table;
}();

}  // namespace

std::span<const ZQERR::TableEntry> PasswordPolicyTexts() {
    return kTexts;
}

std::span<const PasswordChar> PasswordCharClasses() {
    return kCharClasses;
}

}  // namespace ZQVTPWD

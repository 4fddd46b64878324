#pragma once

#include <cstdint>
#include <span>

#include "std/err/error.h"

/// What the product asks of a new password. This program sets none, so it checks none.
namespace ZQVTPWD {

enum LocalizationId : int {
    LocPasswordLength = 1,
    LocPasswordClasses = 2,
};

std::span<const ZQERR::TableEntry> PasswordPolicyTexts();

enum class CharClass : uint8_t { Upper, Lower, Digit, Special };

struct PasswordChar {
    char character;
    CharClass charClass;
};

/// Every character that counts towards a class, in ascending order.
std::span<const PasswordChar> PasswordCharClasses();

}  // namespace ZQVTPWD

#pragma once

#include <string>

#include "platform/secret.h"

namespace ZQVTPWD {

template <class T>
using pswd_allocator = platform::WipingAllocator<T>;

/// The string in which a password travels, and any text built from one.
template <class Char>
using pswd_basic_string = platform::SecretText<Char>;

/// Takes over a secret that came as an ordinary string, such as the result of a conversion, and zeroes that one.
template <class Char>
pswd_basic_string<Char> TakeSecret(std::basic_string<Char>&& text) {
    pswd_basic_string<Char> secret(text.data(), text.size());
    platform::WipeMemory(text.data(), text.capacity() * sizeof(Char));
    return secret;
}

}  // namespace ZQVTPWD

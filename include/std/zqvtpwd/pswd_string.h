#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/secret.h"

namespace ZQVTPWD {

template <class T>
using pswd_allocator = platform::WipingAllocator<T>;

/// The string in which a password travels, and any text built from one. Its storage is zeroed when it is given up.
template <class Char>
class pswd_basic_string : public std::basic_string<Char, std::char_traits<Char>, pswd_allocator<Char>> {
    using Base = std::basic_string<Char, std::char_traits<Char>, pswd_allocator<Char>>;

public:
    using Base::Base;
    using Base::operator=;

    pswd_basic_string() = default;
    pswd_basic_string(Base&& text) noexcept : Base(std::move(text)) {}
    pswd_basic_string(const pswd_basic_string&) = default;
    pswd_basic_string(pswd_basic_string&&) noexcept = default;
    pswd_basic_string& operator=(const pswd_basic_string&) = default;
    pswd_basic_string& operator=(pswd_basic_string&&) noexcept = default;

    // A short text lies in the object itself, where the allocator never sees it.
    virtual ~pswd_basic_string() { platform::WipeMemory(this->data(), this->capacity() * sizeof(Char)); }
};

/// Takes over a secret that came as an ordinary string, such as the result of a conversion, and zeroes that one.
template <class Char>
pswd_basic_string<Char> TakeSecret(std::basic_string<Char>&& text) {
    pswd_basic_string<Char> secret(text.data(), text.size());
    platform::WipeMemory(text.data(), text.capacity() * sizeof(Char));
    return secret;
}

}  // namespace ZQVTPWD

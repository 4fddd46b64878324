#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::ado {

/// The bytes as upper-case hexadecimal digits, two to a byte, as T-SQL writes binary values and GUIDs.
inline std::string HexDigits(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace platform::ado

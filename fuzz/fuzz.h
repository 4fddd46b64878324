#pragma once

// What the fuzzing targets share. Each target feeds the bytes to one parser: the errors that the parser promises
// for bad input are the expected end, anything else aborts, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "std/err/catch.h"
#include "std/err/codes.h"

namespace fuzz {

/// An error that bad input may end in. A code of kAnyCode takes every error of the module.
struct Expected {
    const wchar_t* module;
    int code;
};

inline constexpr int kAnyCode = -1;

inline constexpr Expected kBadFormat{ZQSTD::kModule, ZQSTD::ErrBadFormat};

[[noreturn]] inline void Fail(const char* what, const std::wstring& detail) {
    std::fprintf(stderr, "%s: %ls\n", what, detail.c_str());
    std::abort();
}

[[noreturn]] inline void Fail(const char* what) {
    Fail(what, L"");
}

/// Runs `parse`. True when it returned, false when it threw one of `expected`; any other error aborts.
template <class Parse>
bool Expect(Parse parse, std::initializer_list<Expected> expected = {kBadFormat}) {
    try {
        parse();
        return true;
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
        for (const Expected& one : expected) {
            if (one.code == kAnyCode ? std::wstring_view(error->GetModuleName()) == one.module
                                     : ZQERR::IsError(error, one.module, one.code))
                return false;
        }
        Fail("unexpected error",
             std::wstring(error->GetModuleName()) + L" " + std::to_wstring(error->GetId()) + L" " + error->GetMsg() +
                 L" at " +
                 std::wstring(error->GetFileName(),
                              error->GetFileName() + std::char_traits<char>::length(error->GetFileName())) +
                 L":" + std::to_wstring(error->GetLine()));
    }
}

/// The bytes as wide text: UTF-8 where they are that, else one character a byte, so that every text can be reached.
inline std::wstring WideOf(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i < size;) {
        const uint8_t lead = data[i];
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        bool valid = length != 0 && i + length <= size;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (data[i + k] & 0xC0) == 0x80;
            code = code << 6 | (data[i + k] & 0x3F);
        }
        if (!valid || code > 0x10FFFF) {
            text += static_cast<wchar_t>(lead);
            ++i;
        } else {
            text += static_cast<wchar_t>(code);
            i += length;
        }
    }
    return text;
}

/// A file of the fuzzer's own that holds the bytes, rewritten for each input.
std::wstring WriteInputFile(const uint8_t* data, size_t size);

/// Starts the runtime base once for the whole run.
void StartRuntime();

}  // namespace fuzz

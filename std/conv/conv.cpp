/*
 * Checks that wide text consists of Unicode characters, one per wchar_t; surrogates are faults
 * even in pairs.
 */
#include "std/conv/conv.h"

#include "std/trc/trace.h"

namespace {

/// Null when `c` is a Unicode character.
const wchar_t* DescribeFault(char32_t c, bool isLast) {
    if (c > 0x10FFFF)
        return L": Warning: Value beyond the Unicode range encountered!";
    if (c < 0xD800 || c > 0xDFFF)
        return nullptr;
    if (c >= 0xDC00)
        return L": Warning: Unpaired low surrogate encountered!";
    return isLast ? L": Warning: Unpaired high surrogate at the end of a string encountered!"
                  : L": Warning: Unpaired high surrogate encountered!";
}

}  // namespace

bool ZQSTD_CheckWChar_t(const wchar_t* text, size_t length) {
    // A length of 0 means that the text is zero-terminated, not that it is empty. Null counts as
    // empty text and passes.
    const std::wstring_view view = text && length != 0 ? std::wstring_view(text, length) : ZQSTD::OrEmpty(text);
    for (size_t i = 0; i < view.size(); ++i) {
        // The first fault decides: it is traced and the rest is not looked at.
        if (const wchar_t* fault = DescribeFault(static_cast<char32_t>(view[i]), i + 1 == view.size())) {
            ZQSTD_TRACE(4, L"ZQSTDCONV", L"%hs%ls", __func__, fault);
            return false;
        }
    }
    return true;
}

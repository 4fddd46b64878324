#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"
#include "std/base/ids.h"
#include "std/memory/chunk.h"

namespace ZQPRSS {

/// The MD5 of the text's UTF-16LE form in upper-case hexadecimal, as part of a name that other processes compute too.
inline std::wstring Md5Key(std::wstring_view text) {
    const std::string bytes = platform::EncodeUtf16Le(text);
    const ZQSTD::Md5Digest digest = ZQSTD::ComputeMd5(bytes.data(), bytes.size());
    return ZQSTD::Bin2HexW(digest.data(), digest.size());
}

}  // namespace ZQPRSS

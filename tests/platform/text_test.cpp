/*
 * Checks the conversions between byte strings and wide text, and the mapping of errno values to
 * system error codes. The two text tests convert there and back, since malformed input has to
 * survive the trip too. The error test needs a real folder, as the same errno gives different
 * codes depending on which part of the path exists.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/system_error.h"
#include "tests/support/files.h"

namespace platform {
namespace {

using namespace std::literals;

// A byte that is not part of valid UTF-8 decodes to 0xDC00 plus its value, so 0xFF becomes U+DCFF
// and encodes back to 0xFF.
TEST(Utf8, KeepsEveryByteSequence) {
    const struct {
        std::string bytes;
        std::wstring text;
        bool valid;
    } cases[] = {
        {"a\0b"s, L"a\0b"s, true},
        {"ж€😀\xF4\x8F\xBF\xBF", L"ж€😀\U0010FFFF", true},
        {"\xFFz", L"\xDCFFz", false},
        {"\xC0\xAF", L"\xDCC0\xDCAF", false},                      // overlong
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", false},            // a surrogate
        {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80", false},  // beyond U+10FFFF
        {"z\xE2\x82", L"z\xDCE2\xDC82", false},                    // cut short
    };
    for (const auto& [bytes, text, valid] : cases) {
        EXPECT_EQ(DecodeUtf8(bytes), text);
        EXPECT_EQ(EncodeUtf8(text), bytes);
        EXPECT_EQ(IsValidUtf8(bytes), valid) << bytes;
    }
    EXPECT_EQ(EncodeUtf8(L"\xD800\xDC27"), "\uFFFD\uFFFD") << "only bytes above ASCII can be escaped";
}

TEST(Utf16, StoresAndOrdersByUnits) {
    const std::wstring text = L"a😀\xD800z\xDC00";
    EXPECT_EQ(EncodeUtf16Le(text), "a\0\x3D\xD8\x00\xDE\x00\xD8z\0\x00\xDC"s);
    EXPECT_EQ(DecodeUtf16Le(EncodeUtf16Le(text)), text);
    EXPECT_EQ(DecodeUtf16(EncodeUtf16(text)), text);
    EXPECT_EQ(Utf16Length(text), 6U);

    // U+10000 is stored as D800 DC00, so it sorts before U+FFFD although its code point is higher.
    // The array's order is the expected result: element addresses are compared below.
    const std::wstring ascending[] = {L"", L"a", L"ab", L"\xD800", L"\U00010000", L"\U00010001", L"\uFFFD"};
    for (const std::wstring& left : ascending) {
        for (const std::wstring& right : ascending)
            EXPECT_EQ(CompareUtf16(left, right), &left <=> &right);
    }
}

TEST(SystemError, TellsAMissingFileFromAMissingFolder) {
    const support::TempDir dir;
    EXPECT_EQ(FromErrno(ENOENT, dir.Path("file")), kFileNotFound);
    EXPECT_EQ(FromErrno(ENOENT, dir.Path("folder/")), kFileNotFound);
    EXPECT_EQ(FromErrno(ENOENT, dir.Path("folder/file")), kPathNotFound);
    EXPECT_EQ(ErrorText(FromErrno(ECONNREFUSED)), L"Connection refused");
    EXPECT_EQ(ErrorText(0x12345), L"");
}

}  // namespace
}  // namespace platform

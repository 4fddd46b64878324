#include "std/conf/line_reader.h"

#include "tests/std/io/fixture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using namespace std::string_literals;
using Lines = std::vector<std::wstring>;

class LineReader : public FolderTest {
protected:
    CAutoPtr<TextFileLineReader> Open(const std::string& bytes) const {
        support::WriteFile(At("f"), bytes);
        CAutoPtr<TextFileLineReader> reader;
        ZQSTD_CreateTextFileLineReader(At("f"), false, reader.Out());
        return reader;
    }
};

TEST_F(LineReader, ReadsEveryEncoding) {
    const std::pair<std::string, Lines> cases[] = {
        {"", {L""}},
        {"a\r\nb\r\n", {L"a", L"b", L""}},
        {"a\0\rb\n\nlast"s, {L"ab", L"", L"last"}},
        {"\xEF\xBB\xBF\xC3\xA9", {L"\u00e9"}},
        {"\xFF\xFE", {L""}},
        {"\xFF\xFE\x0A\x01\r\0\n\0\x3D\xD8\x00\xDE?"s, {L"\u010a", L"\U0001F600"}},
        {"\xFE\xFF\x0A\x01\0\r\0\n\xD8\x3D\xDE\x00\0z"s, {L"\u0a01", L"\U0001F600z"}},
        {std::string(32767, 'x') + "\xC3\xA9\ny", {std::wstring(32767, L'x') + L"\u00e9", L"y"}},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto reader = Open(bytes);
        Lines lines;
        while (!reader->IsEof())
            reader->ReadLine(lines.emplace_back());
        EXPECT_EQ(lines, expected);
        reader->ReadLine(lines.front());
        EXPECT_EQ(lines.front(), L"");
    }
}

TEST_F(LineReader, GivesRawBytesAndRefusesWhatItCannotRead) {
    std::string line;
    Open("\xEF\xBB\xBF\xFF\xC3\r\nnext")->ReadLine(line);
    EXPECT_EQ(line, "\xFF\xC3");
    EXPECT_ERROR(ErrBadFormat, Open("\xFE\xFF")->ReadLine(line));
    EXPECT_ERROR(ErrBadFormat, Open("\xFF\xFE\0\0"s));
    EXPECT_ERROR(ErrBadFormat, Open("\0\0\xFE\xFF"s));
    CAutoPtr<TextFileLineReader> reader;
    EXPECT_ERROR(ErrNotFound, ZQSTD_CreateTextFileLineReader(At("no/f"), true, reader.Out()));
}

}  // namespace
}  // namespace io_test

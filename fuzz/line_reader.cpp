// The line reader over a file of any bytes, in both defaults. No line may hold a CR, an LF or a NUL, and the
// reader must come to its end.

#include "std/conf/line_reader.h"
#include "fuzz/fuzz.h"

namespace {

template <class Text>
void ReadLines(const std::wstring& path, bool defaultUtf8, size_t size) {
    ZQSTD::CAutoPtr<ZQSTD::TextFileLineReader> reader;
    ZQSTD_CreateTextFileLineReader(path.c_str(), defaultUtf8, reader.Out());
    Text line;
    for (size_t lines = 0; !reader->IsEof(); ++lines) {
        if (lines > size + 1)
            fuzz::Fail("the reader does not come to the end");
        reader->ReadLine(line);
        for (const auto character : line) {
            if (character == '\r' || character == '\n' || character == 0)
                fuzz::Fail("a line holds a line break or a NUL");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::wstring path = fuzz::WriteInputFile(data, size);
    for (const bool defaultUtf8 : {true, false}) {
        fuzz::Expect([&] { ReadLines<std::wstring>(path, defaultUtf8, size); });
        fuzz::Expect([&] { ReadLines<std::string>(path, defaultUtf8, size); });
    }
    return 0;
}

/*
 * Reads a text file line by line, through a buffer of 32 KiB, and hands out lines as wide text or
 * as raw bytes. The constructor opens the file, fills the buffer and lets a byte order mark
 * override the default encoding. After that ReadLine pulls through ReadUnits, NextUnit and
 * NextByte, which refills the buffer when it is used up. These steps share m_unread and m_eof, and
 * the end is noticed only by an attempt to read past it.
 */
#include "std/conf/line_reader.h"

#include <vector>

#include "platform/file.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/io/cloud/read_wrapper.h"
#include "std/io/path.h"
#include "std/time/scope_timer.h"

namespace ZQSTDCONF {
namespace {

using namespace std::string_view_literals;

constexpr const wchar_t* kTraceModule = L"ZQSTDCONF";
constexpr size_t kBufferSize = 32 * 1024;

// Utf32 is recognized only to be refused. System is the encoding of a file without a mark when
// UTF-8 is not the default.
enum class Encoding { System, Utf16Le, Utf16Be, Utf8, Utf32 };

// The marks need the sv literals: they contain zero bytes, at which a plain C string would end.
struct ByteOrderMark {
    std::string_view bytes;
    Encoding encoding;
};

// The first that matches counts: UTF-32's little-endian mark begins like UTF-16's.
constexpr ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF"sv, Encoding::Utf8}, {"\xFF\xFE\0\0"sv, Encoding::Utf32}, {"\0\0\xFE\xFF"sv, Encoding::Utf32},
    {"\xFF\xFE"sv, Encoding::Utf16Le},  {"\xFE\xFF"sv, Encoding::Utf16Be},
};

// A missing folder is reported as a missing file, so callers have one code to test for both.
void ThrowIfFailed(platform::ErrorCode code) {
    if (code != platform::kSuccess)
        ThrowErrorCode(code == platform::kPathNotFound ? platform::kFileNotFound : code, __FILE__, __LINE__);
}

}  // namespace

class CTextFileReader : public ZQSTD::TextFileLineReader, private ZQIO::CloudFileReadWrapper {
public:
    CTextFileReader(const wchar_t* path, bool defaultUtf8) try
        : CloudFileReadWrapper(path), m_encoding(defaultUtf8 ? Encoding::Utf8 : Encoding::System) {
        const ZQDBG::CDbgTimeMeasurer3 timer(kTraceModule, "ZQSTDCONF::CTextFileReader::CTextFileReader", 4);
        ZQSTD_TRACE(4, kTraceModule, L"CTextFileReader::CTextFileReader('%ls')\n", path);
        ThrowIfFailed(m_file.Open(ZQSTD_IO::NativePath(DiskPath()), {}));
        // The mark is looked for in the bytes of this first read, so the buffer has to be filled
        // before.
        FillBuffer();
        TakeByteOrderMark();
    } catch (...) {
        ZQERR_TRACE_AND_RETHROW(kTraceModule, {5, 4});
    }

    ~CTextFileReader() override {
        const ZQDBG::CDbgTimeMeasurer3 timer(kTraceModule, "ZQSTDCONF::CTextFileReader::~CTextFileReader", 4);
        m_file.Close();
    }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<TextFileLineReader>(this, szTypeName, ppObject);
    }

    void ReadLine(std::wstring& line) override {
        if (IsUtf16())
            line = platform::DecodeUtf16(ReadUnits<char16_t>());
        else if (m_encoding == Encoding::Utf8)
            line = ZQSTD::Utf8ToWide(ReadUnits<char>());
        else
            line = ZQSTD::AnsiToWide(ReadUnits<char>());
    }

    // Hands out the bytes as stored, with no conversion to another encoding. UTF-16 cannot be
    // given this way and is refused, except at the end, where the line is empty anyway.
    void ReadLine(std::string& line) override {
        if (IsUtf16() && !m_eof)
            ZQSTD_THROW(ZQSTD::ErrBadFormat);
        line = ReadUnits<char>();
    }

    // Turns true when a read runs into the end, not when the last line end is taken. For "a\n" the
    // first ReadLine gives "a" and IsEof is still false; the second gives an empty line and sets
    // it. For "a" without a line end, the first call already sets it.
    bool IsEof() override { return m_eof; }

private:
    bool IsUtf16() const { return m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be; }

    // Overwrites the buffer, so it may be called only when m_unread is used up. On an error m_eof
    // is set before the throw, and later reads then give empty lines.
    void FillBuffer() {
        size_t count = 0;
        const platform::ErrorCode code = m_file.Read(m_buffer.data(), m_buffer.size(), count);
        m_unread = {m_buffer.data(), count};
        m_eof = code != platform::kSuccess;
        ThrowIfFailed(code);
    }

    void TakeByteOrderMark() {
        for (const ByteOrderMark& mark : kMarks) {
            if (m_unread.starts_with(mark.bytes)) {
                m_unread.remove_prefix(mark.bytes.size());
                m_encoding = mark.encoding;
                break;
            }
        }
        if (m_encoding == Encoding::Utf32)
            ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }

    /// 0 at the end.
    unsigned NextByte() {
        if (m_unread.empty() && !m_eof)
            FillBuffer();
        // Still empty after a refill means the end. The returned 0 may also be a real zero byte,
        // so callers look at m_eof to tell the two apart.
        m_eof = m_unread.empty();
        if (m_eof)
            return 0;
        const auto byte = static_cast<unsigned char>(m_unread.front());
        m_unread.remove_prefix(1);
        return byte;
    }

    // Joins two bytes for UTF-16: 0x41 0x00 in little-endian order gives 0x0041. If the file ends
    // after the first byte, m_eof is set and ReadUnits drops the half unit.
    unsigned NextUnit() {
        const unsigned first = NextByte();
        if (!IsUtf16())
            return first;
        const unsigned second = NextByte();
        return m_encoding == Encoding::Utf16Le ? second << 8 | first : first << 8 | second;
    }

    template <class Unit>
    std::basic_string<Unit> ReadUnits() {
        std::basic_string<Unit> line;
        while (!m_eof) {
            const unsigned unit = NextUnit();
            // Compares whole units, not bytes: the UTF-16 character 0x0A41 contains the byte 0x0A
            // but does not end the line.
            if (m_eof || unit == '\n')
                break;
            // Zeros and carriage returns are dropped wherever they stand, so "a\rb" reads as "ab"
            // and a lone carriage return ends no line.
            if (unit != '\0' && unit != '\r')
                line += static_cast<Unit>(unit);
        }
        return line;
    }

    platform::File m_file;
    std::vector<char> m_buffer = std::vector<char>(kBufferSize);
    // The part of m_buffer not yet handed out.
    std::string_view m_unread;
    Encoding m_encoding;
    bool m_eof = false;
};

}  // namespace ZQSTDCONF

void ZQSTD_CreateTextFileLineReader(const wchar_t* szwFileName, bool bDefaultUtf8,
                                    ZQSTD::TextFileLineReader** ppReader) {
    const ZQDBG::CDbgTimeMeasurer3 timer(ZQSTDCONF::kTraceModule, "ZQSTD_CreateTextFileLineReader", 4);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFileName), szwFileName);
    ZQSTD_CHECK(ppReader, ppReader);
    auto reader = ZQSTD::MakeObject<ZQSTDCONF::CTextFileReader>(szwFileName, bDefaultUtf8);
    // The caller's pointer is replaced only after the reader was built, so an exception leaves it
    // as it was. It must hold null or a valid reader on entry, because the previous one is
    // released here.
    if (ZQSTD::TextFileLineReader* previous = std::exchange(*ppReader, reader.Detach()))
        previous->Release();
}

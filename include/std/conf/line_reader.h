#pragma once

#include <string>

#include "std/base/object.h"

namespace ZQSTD {

/// Reads a text file line by line, for one thread. No line holds a CR, an LF or a NUL.
class TextFileLineReader : public ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQSTD::TextFileLineReader";

    virtual void ReadLine(std::wstring& line) = 0;

    /// The bytes as they stand; ZQSTD 1192 for a UTF-16 file.
    virtual void ReadLine(std::string& line) = 0;

    /// True once a read has met the end, so a file that ends with a line feed gives one more, empty line.
    virtual bool IsEof() = 0;
};

}  // namespace ZQSTD

/// A byte-order mark chooses UTF-8 or UTF-16 of either order; UTF-32 is ZQSTD 1192. Without one the file is UTF-8
/// when `bDefaultUtf8`, else in the system code page. Releases what `*ppReader` held.
void ZQSTD_CreateTextFileLineReader(const wchar_t* szwFileName, bool bDefaultUtf8,
                                    ZQSTD::TextFileLineReader** ppReader);

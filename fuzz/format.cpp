// The formatter of errors and traces, with a format and arguments of any kinds. A directive that does not fit its
// argument must be a TraceError, never a read of the wrong member.

#include <array>

#include "fuzz/fuzz.h"
#include "std/trc/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte gives the kinds of up to four arguments, two bits each.
    static const std::string narrow = "narrow text";
    static const std::wstring wide = L"wide \x263A text";
    static const int marker = 0;
    const ZQSTD::TraceArg kinds[] = {ZQSTD::TraceArg(-123456789), ZQSTD::TraceArg(int64_t{-1} << 62),
                                     ZQSTD::TraceArg(2.5e300),    ZQSTD::TraceArg(narrow),
                                     ZQSTD::TraceArg(wide),       ZQSTD::TraceArg(&marker),
                                     ZQSTD::TraceArg('x'),        ZQSTD::TraceArg(uint8_t{200})};
    const auto kind = [&](int i) { return kinds[((data[0] >> (2 * i)) & 3) | (i & 1) << 2]; };
    const std::array<ZQSTD::TraceArg, 4> args = {kind(0), kind(1), kind(2), kind(3)};
    const std::wstring format = fuzz::WideOf(data + 1, size - 1);
    for (const auto lineBreaks : {ZQSTD::LineBreaks::Keep, ZQSTD::LineBreaks::Fold}) {
        std::wstring out;
        try {
            ZQSTD::AppendFormatted(out, format, args, lineBreaks);
        } catch (const ZQSTD::TraceError&) {
        }
    }
    return 0;
}

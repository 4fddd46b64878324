/*
 * Converts text between a named character set and Unicode through a pair of iconv converters. Open
 * creates both or returns null; AppendUtf8 decodes to UTF-8 and AppendEncoded encodes wide text.
 * Both split the input at the bytes that stand for themselves, pass the pieces between them to
 * Convert and restore the output's length on failure. They share one mutex, because a converter
 * keeps state between calls.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// Appends all of `in`, converted, to `out`. False at a sequence that does not convert or is cut short; `converted`
/// then counts the bytes of `in` before it.
bool Convert(iconv_t converter, std::string_view in, std::string& out, size_t& converted) {
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    size_t written = out.size();
    out.resize(written + in.size() + 16);
    // Runs until the input is used up, then once more without input to write out what the
    // converter still holds. When the output is full, the doubled buffer may have moved, so the
    // target is computed again, while source and sourceLeft resume where they stopped.
    for (bool flushing = false;;) {
        char* target = out.data() + written;
        size_t targetLeft = out.size() - written;
        const size_t result = flushing ? ::iconv(converter, nullptr, nullptr, &target, &targetLeft)
                                       : ::iconv(converter, &source, &sourceLeft, &target, &targetLeft);
        written = out.size() - targetLeft;
        if (result != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
        } else if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            converted = in.size() - sourceLeft;
            return false;
        }
    }
    out.resize(written);
    return true;
}

// Valid for 0x80 to 0xFF only, which take two bytes in UTF-8: 0x98 becomes C2 98.
void AppendLatinCodePoint(std::string& utf8, unsigned char byte) {
    utf8 += static_cast<char>(0xC0 | byte >> 6);
    utf8 += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

struct Charset::Converters {
    iconv_t decoder = kNoConverter;
    iconv_t encoder = kNoConverter;

    ~Converters() {
        if (decoder != kNoConverter)
            ::iconv_close(decoder);
        if (encoder != kNoConverter)
            ::iconv_close(encoder);
    }
};

std::unique_ptr<Charset> Charset::Open(const char* name, std::string_view standingForThemselves) {
    auto converters = std::make_unique<Converters>();
    converters->decoder = ::iconv_open("UTF-8", name);
    converters->encoder = ::iconv_open(name, "WCHAR_T");
    // If just one of the two opened, the destructor of Converters closes it on this return.
    if (converters->decoder == kNoConverter || converters->encoder == kNoConverter)
        return nullptr;
    return std::unique_ptr<Charset>(new Charset(std::move(converters), standingForThemselves));
}

Charset::Charset(std::unique_ptr<Converters> converters, std::string_view standingForThemselves)
    : m_converters(std::move(converters)), m_standingForThemselves(standingForThemselves) {}

// Defined here, where Converters is complete, as unique_ptr needs to delete it.
Charset::~Charset() = default;

bool Charset::AppendUtf8(std::string_view bytes, std::string& utf8) const {
    const std::scoped_lock turn(m_turn);
    const size_t start = utf8.size();
    for (;;) {
        const size_t cut =
            m_standingForThemselves.empty() ? std::string_view::npos : bytes.find_first_of(m_standingForThemselves);
        size_t converted = 0;
        if (!Convert(m_converters->decoder, bytes.substr(0, cut), utf8, converted)) {
            // Drops the output of the earlier pieces too, so the caller gets all or nothing.
            utf8.resize(start);
            return false;
        }
        if (cut == std::string_view::npos)
            return true;
        AppendLatinCodePoint(utf8, static_cast<unsigned char>(bytes[cut]));
        bytes.remove_prefix(cut + 1);
    }
}

bool Charset::AppendEncoded(std::wstring_view text, std::string& bytes, size_t& at) const {
    const std::scoped_lock turn(m_turn);
    const size_t start = bytes.size();
    const auto standsForItself = [&](wchar_t c) {
        return c >= 0x80 && c <= 0xFF && m_standingForThemselves.find(static_cast<char>(c)) != std::string::npos;
    };
    // The bound includes the end: after a last character that stands for itself, one more round
    // converts an empty piece and returns.
    for (size_t done = 0; done <= text.size();) {
        size_t cut = done;
        while (cut < text.size() && !standsForItself(text[cut]))
            ++cut;
        const std::wstring_view piece = text.substr(done, cut - done);
        size_t converted = 0;
        if (!Convert(m_converters->encoder,
                     {reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(wchar_t)}, bytes, converted)) {
            bytes.resize(start);
            // Bytes become an index into the whole text: with a four-byte wchar_t, a piece
            // starting at 3 that fails after 8 bytes gives 5.
            at = done + converted / sizeof(wchar_t);
            return false;
        }
        if (cut == text.size())
            return true;
        bytes += static_cast<char>(text[cut]);
        done = cut + 1;
    }
    return true;
}

}  // namespace platform

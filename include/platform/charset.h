#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

/// Character sets other than UTF-8, as the C library's iconv converts them.
namespace platform {

/// Converts text between one character set and UTF-8 or wide text. Each call is whole: it fails rather than replace
/// or drop a character. Safe for several threads; they take turns.
class Charset {
public:
    /// Null when the C library cannot convert `name` both ways. The bytes of `standingForThemselves` decode as the
    /// code points of their values, and those code points encode as them, where a single-byte set's table leaves them
    /// out and the server's keeps them.
    static std::unique_ptr<Charset> Open(const char* name, std::string_view standingForThemselves = {});

    Charset(const Charset&) = delete;
    Charset& operator=(const Charset&) = delete;
    ~Charset();

    /// Appends `bytes` to `utf8`. False, with `utf8` as it was, at a sequence that does not decode.
    bool AppendUtf8(std::string_view bytes, std::string& utf8) const;

    /// Appends `text` to `bytes`. False, with the index of the first character that the set lacks in `at`, and
    /// `bytes` as it was.
    bool AppendEncoded(std::wstring_view text, std::string& bytes, size_t& at) const;

private:
    struct Converters;

    Charset(std::unique_ptr<Converters> converters, std::string_view standingForThemselves);

    std::unique_ptr<Converters> m_converters;
    std::string m_standingForThemselves;
    mutable std::mutex m_turn;
};

}  // namespace platform

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace DBEXEC2 {

/// Makes UTF-8 text fit for an XML attribute. Markup becomes entities, a character that XML forbids becomes '?' and
/// a byte that is no UTF-8 becomes U+FFFD. Tabs and line breaks stay as they are.
class XmlEscaper {
public:
    /// Hands the result to `write` in pieces, in one pass.
    template <class Write>
    static void Escape(std::string_view text, Write write) {
        while (!text.empty()) {
            size_t plain = 0;
            while (plain < text.size() && kPlain[static_cast<uint8_t>(text[plain])])
                ++plain;
            write(text.substr(0, plain));
            text.remove_prefix(plain);
            if (!text.empty())
                write(TakeSpecial(text));
        }
    }

private:
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> plain{};
        for (size_t c = ' '; c < 0x80; ++c)
            plain[c] = c != '&' && c != '<' && c != '>' && c != '\'' && c != '"';
        plain['\t'] = plain['\n'] = plain['\r'] = true;
        return plain;
    }();

    /// Takes one character that is not plain ASCII off the text and gives what is written for it.
    static std::string_view TakeSpecial(std::string_view& text);
};

}  // namespace DBEXEC2

/*
 * Handles the one character at which Escape's run of plain ASCII stops, and shortens the caller's
 * view past it.
 */
#include "apps/dbexec/xml_escaper.h"

#include "platform/text.h"

namespace DBEXEC2 {

std::string_view XmlEscaper::TakeSpecial(std::string_view& text) {
    char32_t c = 0;
    const size_t length = platform::DecodeUtf8Character(text, c);
    const std::string_view character = text.substr(0, length);
    // At least one byte goes even when nothing decodes, or Escape would loop forever.
    text.remove_prefix(length == 0 ? 1 : length);
    if (length == 0)
        return "\uFFFD";
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&apos;";
    case '"':
        return "&quot;";
    default:
        return c < ' ' || c == 0xFFFE || c == 0xFFFF ? "?" : character;
    }
}

}  // namespace DBEXEC2

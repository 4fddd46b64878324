// The escaper of result values, over any bytes. What comes out must be UTF-8 that an XML attribute may hold as it
// stands: no markup character, and no character that XML forbids.

#include "apps/dbexec/xml_escaper.h"
#include "fuzz/fuzz.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string out;
    DBEXEC2::XmlEscaper::Escape({reinterpret_cast<const char*>(data), size},
                                [&](std::string_view piece) { out += piece; });
    if (!platform::IsValidUtf8(out))
        fuzz::Fail("the escaped text is no UTF-8");
    std::string_view rest = out;
    while (!rest.empty()) {
        char32_t c = 0;
        const size_t length = platform::DecodeUtf8Character(rest, c);
        const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (length == 0 || !allowed || c == '<' || c == '"')
            fuzz::Fail("the escaped text holds what an attribute cannot");
        if (c == '&' && !(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                          rest.starts_with("&apos;") || rest.starts_with("&quot;")))
            fuzz::Fail("a bare ampersand");
        rest.remove_prefix(length);
    }
    return 0;
}

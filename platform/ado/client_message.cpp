#include "platform/ado/client_message.h"

#include <algorithm>

namespace platform::ado {
namespace {

/// The length of the place for a value that starts `text` at a '%': "%s", "%-8.*s", "%ld", or "%1!" as the API
/// layer writes it; 0 when none starts there.
size_t PlaceholderLength(std::string_view text) {
    size_t at = 1;
    const auto skip = [&](std::string_view set) {
        while (at < text.size() && set.find(text[at]) != std::string_view::npos)
            ++at;
    };
    skip("0123456789");
    if (at > 1 && at < text.size() && text[at] == '!')
        return at + 1;
    at = 1;
    skip("-+#0");
    skip("0123456789*");
    if (at < text.size() && text[at] == '.') {
        ++at;
        skip("0123456789*");
    }
    skip("hljztL");
    constexpr std::string_view kConversions = "diouxXeEfFgGaAcsp";
    return at < text.size() && kConversions.find(text[at]) != std::string_view::npos ? at + 1 : 0;
}

}  // namespace

std::string WithoutUnfilledFormats(std::string_view text) {
    std::string result;
    for (size_t at = 0; at < text.size();) {
        const size_t length = text[at] == '%' ? PlaceholderLength(text.substr(at)) : 0;
        if (length > 0) {
            result += "(unknown)";
        } else if (text.compare(at, 2, "%%") == 0) {
            result += '%';
            ++at;
        } else {
            result += text[at];
        }
        at += std::max<size_t>(length, 1);
    }
    return result;
}

}  // namespace platform::ado

/*
 * Wraps Boost's Perl-style regular expressions for wide strings. A Regex compiles its pattern
 * once, in the constructor, and can then match repeatedly, while MatchT compiles anew on every
 * call and ignores case.
 */
#include "std/strings/regex.h"

#include <boost/regex.hpp>

#include "std/conv/conv.h"
#include "std/err/catch.h"

namespace ZQSTD {

struct Regex::Compiled {
    boost::wregex expression;
};

Regex::Regex(std::wstring_view pattern, Case letterCase) {
    const auto flags = letterCase == Case::Ignored ? boost::regex::perl | boost::regex::icase : boost::regex::perl;
    m_compiled = std::make_shared<Compiled>(Compiled{boost::wregex(pattern.data(), pattern.size(), flags)});
}

// The pattern has to cover the whole text: "b+" does not match "abb". Without a match `groups`
// becomes empty.
bool Regex::Matches(std::wstring_view text, std::vector<std::wstring>* groups) const {
    boost::wcmatch match;
    const bool matched = boost::regex_match(text.data(), text.data() + text.size(), match, m_compiled->expression);
    if (groups) {
        std::vector<std::wstring> found;
        // Group 0 is the whole match and is skipped. A group that took no part yields an empty
        // string, which keeps positions stable: "(a)|(b)" on "b" gives "" and "b".
        for (int i = 1; matched && i < static_cast<int>(match.size()); ++i)
            found.push_back(match[i].str());
        *groups = std::move(found);
    }
    return matched;
}

bool MatchT(const wchar_t* szwPattern, const wchar_t* szwText, std::vector<std::wstring>& groups) try {
    // Cleared first, so that a pattern that fails to compile leaves no old groups behind.
    groups.clear();
    return Regex(OrEmpty(szwPattern), Regex::Case::Ignored).Matches(OrEmpty(szwText), &groups);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5, 4});
}

std::wstring EscapeRegex(std::wstring_view text) {
    constexpr std::wstring_view kSpecial = L"^.$|()[]{}*+?/\\";
    std::wstring pattern;
    for (const wchar_t c : text) {
        if (kSpecial.find(c) != std::wstring_view::npos)
            pattern += L'\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace ZQSTD

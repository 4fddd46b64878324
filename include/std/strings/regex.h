#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZQSTD {

/// A compiled expression in Perl syntax. Copies share it, and any thread may match. A pattern that does not
/// compile, or a match that is too complex, throws a standard exception.
class Regex {
public:
    enum class Case { Sensitive, Ignored };

    Regex(std::wstring_view pattern, Case letterCase);

    /// Matches the whole text. `groups` receives the sub-matches 1 to n, and is empty after a failed match.
    bool Matches(std::wstring_view text, std::vector<std::wstring>* groups = nullptr) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

/// One match that ignores case. A faulty pattern is ZQSTD 1182.
bool MatchT(const wchar_t* szwPattern, const wchar_t* szwText, std::vector<std::wstring>& groups);

/// A pattern that matches exactly the text.
std::wstring EscapeRegex(std::wstring_view text);

}  // namespace ZQSTD

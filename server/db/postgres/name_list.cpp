/*
 * Splits a Postgres array text such as {id, name} at its commas, dropping whitespace; without both
 * braces it yields no names.
 */
#include "server/db/postgres/name_list.h"

#include "platform/text.h"

namespace ZQDBPOSTGRES {

std::vector<std::wstring> ParseArrayNames(std::wstring_view text) {
    if (!text.starts_with(L'{') || !text.ends_with(L'}'))
        return {};
    std::vector<std::wstring> names(1);
    for (const wchar_t c : text.substr(1, text.size() - 2)) {
        if (c == L',')
            names.emplace_back();
        else if (!platform::IsSpace(c))
            names.back() += c;
    }
    // For {} this removes the initial empty entry.
    if (names.back().empty())
        names.pop_back();
    return names;
}

}  // namespace ZQDBPOSTGRES

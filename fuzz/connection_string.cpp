// The SQL Server connection string, both ways. Any text either parses or is a ComError of the two kinds that the
// parser names; a string built from quoted values parses back to those values; and the description of a string,
// which reaches traces, holds no password.
//
// Input: four values, each ending at a NUL, for the server, the database, the login and the password; what
// follows is parsed and described as it stands.

#include <array>
#include <string_view>

#include "fuzz/fuzz.h"
#include "platform/ado/connection.h"
#include "server/db/ado/conninfo.h"

namespace {

using platform::ado::ComError;

/// Runs `parse`; false after one of the parser's own errors.
template <class Parse>
bool ParserAccepts(Parse parse) {
    try {
        parse();
        return true;
    } catch (const ComError& error) {
        if (error.Error() != platform::ado::kInvalidArgument && error.Error() != platform::ado::kNoProvider)
            fuzz::Fail("an unexpected error code", error.Description());
        return false;
    }
}

void CheckDescription(const std::wstring& text) {
    const std::wstring described = ZQDBADO::DescribeConnectionString(text);
    if (text.compare(0, described.size(), described) != 0)
        fuzz::Fail("a description that is no prefix", text);
    platform::ado::ConnectionSettings settings;
    if (ParserAccepts([&] { settings = platform::ado::ParseConnectionString(L"Provider=SQLOLEDB;" + described); }) &&
        !settings.password.empty())
        fuzz::Fail("a description that holds a password", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring input = fuzz::WideOf(data, size);
    std::array<std::wstring, 4> values;
    size_t at = 0;
    for (std::wstring& value : values) {
        const size_t end = std::min(input.find(L'\0', at), input.size());
        value = input.substr(at, end - at);
        at = std::min(end + 1, input.size());
    }
    const std::wstring rest = input.substr(at);

    // What the backend builds.
    using ZQDBADO::QuoteConnectionValue;
    const std::wstring built = L"Provider=SQLOLEDB;Data Source=" + QuoteConnectionValue(values[0]) +
                               L";Initial Catalog=" + QuoteConnectionValue(values[1]) + L";User ID=" +
                               QuoteConnectionValue(values[2]) + L";Password=" + QuoteConnectionValue(values[3]) + L";";
    platform::ado::ConnectionSettings settings;
    if (!ParserAccepts([&] { settings = platform::ado::ParseConnectionString(built); }))
        fuzz::Fail("a built string does not parse", built);
    if (settings.dataSource != values[0] || settings.database != values[1] || settings.user != values[2] ||
        std::wstring_view(settings.password) != values[3])
        fuzz::Fail("a quoted value does not read back", built);
    if (ZQDBADO::DescribeConnectionString(built).size() > built.find(L";Password=") + 1)
        fuzz::Fail("the description of a built string reaches its password", built);
    CheckDescription(built);

    // Any text.
    if (ParserAccepts([&] { settings = platform::ado::ParseConnectionString(rest); }))
        ParserAccepts([&] { platform::ado::ParseDataSource(settings.dataSource); });
    CheckDescription(rest);
    return 0;
}

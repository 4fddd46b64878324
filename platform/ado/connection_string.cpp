/*
 * Turns the text of a connection string into ConnectionSettings, and the data source in it into a
 * host, instance and port. ParseConnectionString walks the text with one index, `at`, which
 * ReadValue moves past each value, so keys and values are read strictly from left to right.
 * ParseDataSource works apart from it, on the data source alone. Text that cannot be read ends in
 * a ComError raised through Refuse, while an unsupported provider gets an error code of its own.
 */
#include <algorithm>
#include <cwctype>

#include "platform/ado/connection.h"

namespace platform::ado {
namespace {

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::wstring_view Trim(std::wstring_view text) {
    const size_t first = text.find_first_not_of(L" \t");
    // Text of blanks alone has no first character to cut from, so it ends here as an empty view.
    if (first == std::wstring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t") + 1 - first);
}

/// A connection string that no server could ever accept: a fault of the settings, which the connect reports as its
/// own so that nobody tries it again.
[[noreturn]] void Refuse(const std::wstring& description) {
    throw ComError(kInvalidArgument, description, {}, kIdDbInitialize);
}

[[noreturn]] void Malformed(const wchar_t* what) {
    Refuse(std::wstring(L"Invalid connection string: ") + what);
}

/// A value up to its ';', or quoted with its closing mark doubled inside. Any of them may be the password.
SecretText<wchar_t> ReadValue(std::wstring_view text, size_t& at) {
    // On return `at` stands on the ';' that ends the value or at the end of the text, and the
    // caller steps over that ';'.
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t'))
        ++at;
    // A mark opens a quoted value only as its first character; in x"y the quote is plain text.
    if (at < text.size() && (text[at] == L'"' || text[at] == L'\'' || text[at] == L'{')) {
        const wchar_t close = text[at] == L'{' ? L'}' : text[at];
        SecretText<wchar_t> value;
        for (++at;; ++at) {
            if (at >= text.size())
                Malformed(L"unterminated value");
            if (text[at] == close) {
                // The doubled mark has to be tested before the mark is taken as the end: "a""b"
                // yields a"b, and {a}}b} yields a}b.
                if (at + 1 < text.size() && text[at + 1] == close) {
                    value += close;
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            value += text[at];
        }
        // Only blanks may stand between the closing mark and the next ';', so "ab"c is refused
        // rather than cut to ab.
        while (at < text.size() && text[at] != L';') {
            if (text[at] != L' ' && text[at] != L'\t')
                Malformed(L"text after a quoted value");
            ++at;
        }
        return value;
    }
    const size_t end = std::min(text.find(L';', at), text.size());
    // Unquoted values lose their outer blanks and stop at the first ';', so a value that needs
    // either must be quoted.
    const std::wstring_view value = Trim(text.substr(at, end - at));
    at = end;
    return {value.begin(), value.end()};
}

// Any word outside this list counts as false, an empty or misspelt one included.
bool IsTrue(std::wstring_view value) {
    const std::wstring lower = Lower(std::wstring(value));
    return lower == L"true" || lower == L"yes" || lower == L"1" || lower == L"sspi" || lower == L"mandatory" ||
           lower == L"strict";
}

bool IsValidNamePart(const std::string& text) {
    // An empty part passes, which lets a data source without an instance through. The cast keeps
    // UTF-8 bytes from 0x80 up from comparing as negative, and so as control characters, where
    // char is signed.
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '[' || c == ']' || c == ';' || c == '#';
    });
}

// Takes each wchar_t as one whole code point, as it is where wchar_t has 32 bits. U+00E9, for
// example, becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

ConnectionSettings ParseConnectionString(std::wstring_view text) {
    ConnectionSettings settings;
    bool integrated = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t equals = text.find(L'=', at);
        // Blanks after the last ';' are accepted; any other text without a '=' is refused.
        if (equals == std::wstring_view::npos) {
            if (!Trim(text.substr(at)).empty())
                Malformed(L"a key without a value");
            break;
        }
        // The key ends at the first '=', and the value runs on to its ';', so "pwd=a=b" gives the
        // value a=b.
        const std::wstring key = Lower(std::wstring(Trim(text.substr(at, equals - at))));
        at = equals + 1;
        const SecretText<wchar_t> value = ReadValue(text, at);
        if (at < text.size())
            ++at;
        const std::wstring_view plain = value;
        // A key that matches none of these names is skipped without an error, and when a key or
        // its synonym is repeated the later value replaces the earlier one.
        if (key == L"provider")
            settings.provider = plain;
        else if (key == L"data source" || key == L"server" || key == L"address" || key == L"addr" ||
                 key == L"network address")
            settings.dataSource = plain;
        else if (key == L"failover partner")
            settings.failoverPartner = plain;
        else if (key == L"initial catalog" || key == L"database")
            settings.database = plain;
        else if (key == L"user id" || key == L"uid" || key == L"user")
            settings.user = plain;
        else if (key == L"password" || key == L"pwd")
            settings.password = value;
        else if (key == L"application name" || key == L"app")
            settings.applicationName = plain;
        else if (key == L"integrated security" || key == L"trusted_connection")
            integrated = IsTrue(value);
        else if (key == L"use encryption for data" || key == L"encrypt")
            settings.encrypt = IsTrue(value);
    }
    // Done after the loop because the keys may come in any order: a user or password given after
    // the integrated security key must be dropped too.
    if (integrated) {
        settings.user.clear();
        settings.password.clear();
    }
    // Only the name ahead of the first dot is compared, so "SQLOLEDB.1" is accepted as sqloledb;
    // settings.provider keeps its text as given.
    std::wstring provider = Lower(settings.provider);
    if (const size_t dot = provider.find(L'.'); dot != std::wstring::npos)
        provider.resize(dot);
    if (provider != L"sqloledb" && provider != L"msoledbsql")
        throw ComError(kNoProvider, L"Provider cannot be found. It may not be properly installed.");
    return settings;
}

// The parts are peeled off from the outside in: "tcp:db1\SALES,1500" loses its prefix, then gives
// port 1500, then instance SALES, and leaves host db1.
ServerAddress ParseDataSource(const std::wstring& dataSource) {
    ServerAddress address;
    std::wstring source(Trim(dataSource));
    if (Lower(source.substr(0, 4)) == L"tcp:")
        source = source.substr(4);
    std::wstring host = source;
    if (const size_t comma = source.find(L','); comma != std::wstring::npos) {
        host = Trim(source.substr(0, comma));
        const std::wstring port(Trim(source.substr(comma + 1)));
        // The digits are added up from zero, so any preset port must go first; without a comma the
        // preset stays.
        address.port = 0;
        for (const wchar_t c : port) {
            // Testing the range ahead of each digit keeps the number below 655360, however many
            // digits follow. "700000" is refused at its sixth digit, while "70000" is caught by
            // the check after the loop.
            if (c < L'0' || c > L'9' || address.port > 65535)
                Refuse(L"Invalid port in the data source");
            address.port = address.port * 10 + (c - L'0');
        }
        if (port.empty() || address.port == 0 || address.port > 65535)
            Refuse(L"Invalid port in the data source");
    }
    if (const size_t slash = host.find(L'\\'); slash != std::wstring::npos) {
        address.instance = ToUtf8(host.substr(slash + 1));
        host.resize(slash);
    }
    const std::wstring lower = Lower(host);
    // An empty host, "." and "(local)" all mean this machine, so ".\SALES" becomes localhost with
    // instance SALES.
    address.host = lower.empty() || lower == L"." || lower == L"(local)" ? "localhost" : ToUtf8(host);
    if (!IsValidNamePart(address.host) || !IsValidNamePart(address.instance))
        Refuse(L"Invalid server name in the data source");
    return address;
}

}  // namespace platform::ado

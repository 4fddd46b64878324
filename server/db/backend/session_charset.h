#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace ZQDB {

/// A character set other than UTF-8 in which a session reads statements or sends text, as the server names it.
class SessionCharset {
public:
    /// A null `converter` stands for a set that this program does not convert: nothing but ASCII passes it.
    SessionCharset(std::wstring name, std::unique_ptr<platform::Charset> converter)
        : m_name(std::move(name)), m_converter(std::move(converter)) {}

    const std::wstring& Name() const { return m_name; }
    bool IsFollowed() const { return m_converter != nullptr; }

    /// Appends text that the server sent in this set. Raises ERR_GENERIC, naming the set, for one that does not
    /// decode.
    void AppendUtf8(std::string_view bytes, std::string& utf8) const;

    /// A text for the server. Raises ERR_GENERIC, naming the set and the character, where the set lacks one.
    std::string Encode(std::wstring_view text) const;

    /// Raises ERR_GENERIC for a set that is not followed: the session now reads and writes it.
    void RefuseUnlessFollowed() const;

private:
    std::wstring m_name;
    std::unique_ptr<platform::Charset> m_converter;
};

/// Null stands for UTF-8, which needs no conversion.
using SessionCharsetPtr = std::shared_ptr<const SessionCharset>;

/// A server's name for a set, with the C library's. `standingForThemselves` as in platform::Charset::Open.
struct CharsetName {
    std::string_view server;
    const char* library;
    std::string_view standingForThemselves = {};
};

/// The set that `server` names, by a backend's table, whose names are compared ignoring case. One that the table does
/// not hold, or the C library does not convert, is not followed.
SessionCharsetPtr FindCharset(std::span<const CharsetName> table, std::string_view server);

/// `text` in the session's set: UTF-8 for a null one.
std::string EncodeForSession(const SessionCharsetPtr& charset, std::wstring_view text);

}  // namespace ZQDB

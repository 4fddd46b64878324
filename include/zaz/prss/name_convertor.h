#pragma once

#include <string>

namespace ZQPRSS {

/// Receives the pairs of a name expression.
class NameConvertorNames {
public:
    virtual void OnNameValue(const std::wstring& name, const std::wstring& value) = 0;

protected:
    ~NameConvertorNames() = default;
};

/// Parses a name expression: pairs such as `a=word; b="any text"`, with or without ';', ',' or '|' between them.
/// A string has no escapes.
class NameConvertor {
public:
    /// Hands over each pair as soon as it is read. A fault in the text is ZQSTD 1192.
    void Parse(const std::wstring& text, NameConvertorNames* pData);

private:
    enum class TokenKind { None, Separator, Text, End };

    bool NextToken();
    std::wstring ExpectText() const;
    bool IsEqualsSign() const;

    std::wstring m_token;
    TokenKind m_kind = TokenKind::None;
    std::wstring m_expression;
    size_t m_position = 0;
};

}  // namespace ZQPRSS

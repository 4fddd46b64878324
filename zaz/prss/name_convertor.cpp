#include "zaz/prss/name_convertor.h"

#include <cwctype>
#include <string_view>

#include "platform/text.h"
#include "std/err/error.h"

namespace ZQPRSS {
namespace {

constexpr std::wstring_view kSeparators = L",;=|";
constexpr std::wstring_view kWordPunctuation = L"_./\\%";
constexpr wchar_t kQuote = L'"';

bool IsWordCharacter(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) || kWordPunctuation.find(c) != std::wstring_view::npos;
}

}  // namespace

void NameConvertor::Parse(const std::wstring& text, NameConvertorNames* pData) {
    ZQSTD_CHECK(pData, pData);
    m_expression = text;
    m_position = 0;
    while (NextToken()) {
        if (m_kind == TokenKind::Separator && !IsEqualsSign())
            continue;
        const std::wstring name = ExpectText();
        if (name.empty())
            ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Name expected");
        NextToken();
        if (!IsEqualsSign())
            ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Operator = expected");
        NextToken();
        pData->OnNameValue(name, ExpectText());
    }
}

bool NameConvertor::NextToken() {
    const auto skipWhile = [this](bool (*belongs)(wchar_t)) {
        while (m_position < m_expression.size() && belongs(m_expression[m_position]))
            ++m_position;
    };

    m_token.clear();
    skipWhile(platform::IsSpace);
    if (m_position == m_expression.size()) {
        m_kind = TokenKind::End;
        return false;
    }

    const size_t start = m_position++;
    const wchar_t first = m_expression[start];
    if (kSeparators.find(first) != std::wstring_view::npos) {
        m_kind = TokenKind::Separator;
        m_token = first;
    } else if (IsWordCharacter(first)) {
        skipWhile(IsWordCharacter);
        m_kind = TokenKind::Text;
        m_token = m_expression.substr(start, m_position - start);
    } else if (first == kQuote) {
        const size_t closing = m_expression.find(kQuote, m_position);
        if (closing == std::wstring::npos)
            ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Unclosed string.");
        m_kind = TokenKind::Text;
        m_token = m_expression.substr(m_position, closing - m_position);
        m_position = closing + 1;
        // Names and values travel as C strings, which would cut the text there.
        if (m_token.find(L'\0') != std::wstring::npos)
            ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Unexpected NUL.");
    } else {
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Unexpected symbol '%c'.", first);
    }
    return true;
}

std::wstring NameConvertor::ExpectText() const {
    if (m_kind != TokenKind::Text)
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"String expected");
    return m_token;
}

bool NameConvertor::IsEqualsSign() const {
    return m_kind == TokenKind::Separator && m_token == L"=";
}

}  // namespace ZQPRSS

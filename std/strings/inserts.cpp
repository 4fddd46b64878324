/*
 * Expands message templates in which %1 to %99 stand for values, %n for a line break and %% for a
 * percent sign. Fill walks the template once and hands numbers to AppendInsert, which moves the
 * shared cursor past what it has read. The two public functions differ in how they present the
 * values; both end in Fill.
 */
#include "std/conv/conv.h"
#include "std/memory/heap_string.h"
#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

/// `next` stands on the first digit of the insert's number.
void AppendInsert(std::wstring& out, const wchar_t*& next, std::span<const wchar_t* const> values) {
    // At most two digits are read: "%123" is insert 12 followed by the text "3". The first digit
    // cannot be 0, because Fill stops at "%0", so `number - 1` below does not wrap.
    auto number = static_cast<size_t>(*next++ - L'0');
    if (IsDigit(*next))
        number = number * 10 + static_cast<size_t>(*next++ - L'0');
    if (*next == L'!') {
        // "!s!" is the only type known. Any other drops the insert, and what follows is ordinary text.
        for (const wchar_t expected : {L'!', L's', L'!'}) {
            if (*next != expected)
                return;
            ++next;
        }
    }
    out += number <= values.size() ? OrEmpty(values[number - 1]) : L"?";
}

std::wstring Fill(const wchar_t* messageTemplate, std::span<const wchar_t* const> values) {
    std::wstring out;
    for (const wchar_t* next = IsEmpty(messageTemplate) ? L"<Missed format string>" : messageTemplate; *next;) {
        // A percent sign before some other character is dropped and that character stays as text.
        if (const wchar_t c = *next++; c != L'%') {
            out += c;
        } else if (*next == L'0') {
            break;
        } else if (IsDigit(*next)) {
            AppendInsert(out, next, values);
        } else if (*next == L'n' || *next == L'%') {
            out += *next++ == L'n' ? L'\n' : L'%';
        }
    }
    return out;
}

}  // namespace

std::wstring FormatInserts(const std::wstring& messageTemplate, const std::vector<std::wstring>& values) {
    std::vector<const wchar_t*> texts;
    texts.reserve(values.size());
    for (const std::wstring& value : values)
        texts.push_back(value.c_str());
    return Fill(messageTemplate.c_str(), texts);
}

}  // namespace ZQSTD

bool ZQSTD_FormatInsertsI(const wchar_t* szwTemplate, const wchar_t* const* values, int count, ZQSTD::HeapWstr& out) {
    size_t size = 0;
    // A negative count means that the array ends in a null pointer.
    while (values && (count < 0 ? values[size] != nullptr : size < static_cast<size_t>(count)))
        ++size;
    out.Assign(ZQSTD::Fill(szwTemplate, {values, size}).c_str());
    return true;
}

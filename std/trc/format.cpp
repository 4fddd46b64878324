/*
 * Expands printf-like format strings into wide text, checking each argument's recorded type
 * against its directive. Formatter walks the format once from left to right: it copies literal
 * text, parses what follows a '%' into a Directive, and hands that to the append method for its
 * conversion. Numbers go through snprintf, while strings, characters and pointers are padded here.
 * A mismatch throws TraceError, and what was appended before it stays in the output. Surplus
 * arguments are ignored.
 */
#include "std/trc/format.h"

#include <cstdio>
#include <optional>

#include "std/conv/conv.h"

namespace ZQSTD {
namespace {

constexpr const char* kUnexpectedEnd = "[TRACING] Unexpected end of format string";
constexpr const char* kInvalidFormat = "[TRACING] Invalid format string";
constexpr const char* kWrongArgument = "[TRACING] Argument does not correspond to the <specifier> character";
constexpr const char* kPointerExpected = "[TRACING] Argument of pointer type is expected";

// Leading zeros count as digits too, so a precision of ten digits is refused even when its value
// is 1.
constexpr int kMostDigits = 9;

/// The rules of a width or a precision.
struct NumberRule {
    // Exclusive: a width of 199 passes and 200 throws.
    int64_t limit;
    const char* wrongArgument;
    const char* tooLarge;
};

// Both limits bound what Print's buffer must hold, so raise them only together with it. They apply
// to strings as well: "%.40ls" throws.
constexpr NumberRule kWidth = {200, "[TRACING] Invalid <width> sub-specifier",
                               "[TRACING] The <width> sub-specifier is too large"};
constexpr NumberRule kPrecision = {40, "[TRACING] Invalid <precision> sub-specifier",
                                   "[TRACING] The <precision> sub-specifier is too large"};

enum class Length { Default, Char, Short, LongLong, Native, LongDouble };

// A parsed directive. Width 0 asks for no padding, and precision -1 means that none was given,
// which is also how snprintf reads a negative '*' precision.
struct Directive {
    std::string flags;
    int width = 0;
    int precision = -1;
    Length length = Length::Default;
    wchar_t conversion = 0;
};

// The default argument is evaluated at the call, so the error carries the line of the failed
// check, not of this function.
void Require(bool condition, const char* message, int line = __builtin_LINE()) {
    if (!condition)
        throw TraceError(message, __FILE__, line);
}

bool IsOneOf(wchar_t c, std::wstring_view set) {
    return set.find(c) != std::wstring_view::npos;
}

bool Is64Bit(const TraceArg& arg) {
    return arg.type == TraceArgType::Int64 || arg.type == TraceArgType::UInt64;
}

bool IsString(const TraceArg& arg) {
    return arg.type == TraceArgType::String || arg.type == TraceArgType::WideString;
}

/// One number through the C library, whose directives are the same as ours for it.
template <class T>
std::string Print(const Directive& directive, const char* length, T value) {
    // Width and precision are passed as '*' arguments: "%-5d" becomes "%-*.*d" with 5 and -1.
    const std::string format = '%' + directive.flags + "*.*" + length + static_cast<char>(directive.conversion);
    char text[400];  // 309 digits of the largest double, and 39 decimals
    std::snprintf(text, sizeof text, format.c_str(), directive.width, directive.precision, value);
    return text;
}

class Formatter {
public:
    Formatter(std::wstring& out, std::wstring_view format, TraceArgList args)
        : m_out(out), m_format(format), m_args(args) {}

    void Run(LineBreaks lineBreaks) {
        for (;;) {
            const std::wstring_view literal = m_format.substr(0, m_format.find(L'%'));
            AppendLiteral(literal, lineBreaks);
            // Equal sizes mean that no '%' was left. A '%' at the very end makes the literal one
            // shorter, and ParseDirective then throws on the empty rest.
            if (literal.size() == m_format.size())
                return;
            m_format.remove_prefix(literal.size() + 1);
            AppendDirective(ParseDirective());
        }
    }

private:
    // With Fold, a line break and the blanks and control characters after it become one space:
    // "a\r\n  b" gives "a b". Text that comes from arguments is not folded.
    void AppendLiteral(std::wstring_view literal, LineBreaks lineBreaks) {
        bool afterBreak = false;
        for (const wchar_t c : literal) {
            if (afterBreak && c >= 1 && c <= L' ')
                continue;
            afterBreak = lineBreaks == LineBreaks::Fold && (c == L'\r' || c == L'\n');
            m_out += afterBreak ? L' ' : c;
        }
    }

    wchar_t Peek() const {
        Require(!m_format.empty(), kUnexpectedEnd);
        return m_format.front();
    }

    wchar_t Take() {
        const wchar_t c = Peek();
        m_format.remove_prefix(1);
        return c;
    }

    // Consumes the character only on a match. At the end of the format Peek throws, so a directive
    // cut short is an error, not a mismatch.
    bool TakeIf(wchar_t c) { return Peek() == c && Take(); }

    // Values are taken strictly in order, so for "%*.*f" the width comes first, then the
    // precision, then the number.
    const TraceArg& NextArgument() {
        Require(m_next < m_args.size(), "m_nIndex < m_nSize");
        const TraceArg& arg = m_args[m_next++];
        Require(arg.type >= TraceArgType::Int32 && arg.type <= TraceArgType::Pointer,
                "[TRACING] Impossible type conversion");
        return arg;
    }

    // Gives nullopt only when neither '*' nor a digit stands here; the caller decides what that
    // means.
    std::optional<int> ParseNumber(const NumberRule& rule) {
        int64_t value = 0;
        if (TakeIf(L'*')) {
            const TraceArg& arg = NextArgument();
            Require(arg.type == TraceArgType::Int32 || arg.type == TraceArgType::UInt32, rule.wrongArgument);
            value = static_cast<int64_t>(arg.integer);
        } else {
            int digits = 0;
            for (; Peek() >= L'0' && Peek() <= L'9'; ++digits) {
                Require(digits < kMostDigits, "[TRACING] Too long number in a format string sub-specifier");
                value = value * 10 + (Take() - L'0');
            }
            if (digits == 0)
                return std::nullopt;
        }
        Require(value < rule.limit, rule.tooLarge);
        // Only a '*' argument can be negative. It is refused, where C would take a negative width
        // as the '-' flag.
        Require(value >= 0, kInvalidFormat);
        return static_cast<int>(value);
    }

    // Reads what follows 'I': I64 asks for a 64-bit argument, I32 is the same as no prefix, and a
    // bare "%Id" throws.
    Length ParseSizedLength() {
        if (TakeIf(L'6')) {
            Require(Take() == L'4', "[TRACING] Unexpected character: %I64 is expected");
            return Length::LongLong;
        }
        Require(Take() == L'3', "[TRACING] Unexpected character: either %I64 or %I32 are expected");
        Require(Take() == L'2', "[TRACING] Unexpected character: %I32 is expected");
        return Length::Default;
    }

    Length ParseLength() {
        if (TakeIf(L'I'))
            return ParseSizedLength();
        if (TakeIf(L'h'))
            return TakeIf(L'h') ? Length::Char : Length::Short;
        // A single 'l' changes nothing: "%ld" is handled as "%d", whatever the size of long on the
        // platform.
        if (TakeIf(L'l'))
            return TakeIf(L'l') ? Length::LongLong : Length::Default;
        if (TakeIf(L'L'))
            return Length::LongDouble;
        return TakeIf(L'z') || TakeIf(L't') || TakeIf(L'j') ? Length::Native : Length::Default;
    }

    Directive ParseDirective() {
        Directive directive;
        // A leading zero is taken as a flag before the width is read, so "%08d" has the flag '0'
        // and width 8. Repeated flags are dropped.
        while (IsOneOf(Peek(), L"-+ #0")) {
            const auto flag = static_cast<char>(Take());
            if (directive.flags.find(flag) == std::string::npos)
                directive.flags += flag;
        }
        directive.width = ParseNumber(kWidth).value_or(0);
        if (TakeIf(L'.')) {
            directive.precision = ParseNumber(kPrecision).value_or(-1);
            // A '.' needs digits or '*' after it: "%.f" throws, though C reads it as precision 0.
            Require(directive.precision >= 0, kPrecision.tooLarge);
        }
        directive.length = ParseLength();
        directive.conversion = Take();
        return directive;
    }

    void AppendDirective(const Directive& directive) {
        const wchar_t conversion = directive.conversion;
        Require(conversion != L'n', "[TRACING] Specifier %n isn't supported");
        // Whatever stood between the two signs is parsed and then ignored: "%5%" gives a single
        // '%'.
        if (conversion == L'%') {
            m_out += L'%';
        } else if (IsOneOf(conversion, L"diouxX")) {
            AppendInteger(directive, NextArgument());
        } else if (IsOneOf(conversion, L"sS")) {
            AppendString(directive, NextArgument());
        } else if (IsOneOf(conversion, L"aAeEfFgG")) {
            AppendReal(directive, NextArgument());
        } else if (IsOneOf(conversion, L"cC")) {
            AppendCharacter(directive, NextArgument());
        } else {
            Require(conversion == L'p', "[TRACING] Unknown <specifier> character");
            AppendPointer(directive, NextArgument());
        }
    }

    void AppendInteger(const Directive& directive, const TraceArg& arg) {
        const Length length = directive.length;
        // A pointer under "%d" or "%x" is written as "%p" would write it; under a 64-bit length it
        // fails the check below.
        if (arg.type == TraceArgType::Pointer && length != Length::LongLong)
            return AppendPointer(directive, arg);
        // The comparison relies on the order of TraceArgType: the types declared up to Byte count
        // as integers.
        Require(length == Length::LongLong ? Is64Bit(arg) : arg.type <= TraceArgType::Byte, kWrongArgument);
        if (length == Length::LongLong || (length == Length::Native && Is64Bit(arg)))
            return AppendAscii(Print(directive, "ll", static_cast<unsigned long long>(arg.integer)));
        const char* prefix = length == Length::Char ? "hh" : length == Length::Short ? "h" : "";
        // The conversion letter decides the sign: -1 travels as 4294967295, which "%d" prints as
        // -1 and "%u" as 4294967295.
        AppendAscii(Print(directive, prefix, static_cast<uint32_t>(arg.integer)));
    }

    void AppendReal(const Directive& directive, const TraceArg& arg) {
        Require(directive.length != Length::LongDouble, "[TRACING] Type 'long double' isn't supported");
        Require(arg.type == TraceArgType::Double, "[TRACING] Argument of type 'double' is expected");
        std::string text = Print(directive, "", arg.real);
        const std::string separator = platform::DecimalSeparator();
        // snprintf follows the current locale, so "3,14" is turned into "3.14". The separator may
        // be longer than one byte, and "inf" or "nan" holds none.
        if (const size_t at = text.find(separator); at != std::string::npos)
            text.replace(at, separator.size(), 1, '.');
        AppendAscii(text);
    }

    void AppendCharacter(const Directive& directive, const TraceArg& arg) {
        Require(arg.type == TraceArgType::Char || arg.type == TraceArgType::WideChar, kWrongArgument);
        AppendPadded(directive, arg.type == TraceArgType::Char
                                    ? AnsiToWide(std::string(1, static_cast<char>(arg.integer)))
                                    : std::wstring(1, static_cast<wchar_t>(arg.integer)));
    }

    // The argument's own type tells narrow from wide text, so "%s", "%S", "%hs" and "%ls" are
    // interchangeable.
    void AppendString(const Directive& directive, const TraceArg& arg) {
        Require(IsString(arg), arg.type == TraceArgType::Pointer ? kWrongArgument : kPointerExpected);
        const size_t limit = directive.precision < 0 ? std::wstring::npos : static_cast<size_t>(directive.precision);
        // Converted whole before the cut, so the precision counts wide characters and cannot split
        // a multibyte one.
        if (arg.type == TraceArgType::String)
            AppendPadded(directive, AnsiToWide({static_cast<const char*>(arg.pointer), arg.length}).substr(0, limit));
        else
            AppendPadded(directive, {static_cast<const wchar_t*>(arg.pointer), std::min(arg.length, limit)});
    }

    void AppendPointer(const Directive& directive, const TraceArg& arg) {
        Require(arg.type == TraceArgType::Pointer, IsString(arg) ? kWrongArgument : kPointerExpected);
        // Goes through a second Formatter as a 64-bit integer, so it does not come back here. The
        // address 0x1A2B gives "0000000000001A2B".
        AppendPadded(directive, Format(L"%016llX", reinterpret_cast<uintptr_t>(arg.pointer)));
    }

    // Pads with spaces even under the '0' flag and cuts nothing: "abc" in width 5 gets two spaces
    // before it, or after it with '-'.
    void AppendPadded(const Directive& directive, std::wstring_view text) {
        const auto width = static_cast<size_t>(directive.width);
        const size_t padding = width > text.size() ? width - text.size() : 0;
        const bool leftAligned = directive.flags.find('-') != std::string::npos;
        m_out.append(leftAligned ? 0 : padding, L' ').append(text).append(leftAligned ? padding : 0, L' ');
    }

    // Widens byte by byte, which is right only for ASCII, so other narrow text must go through
    // AnsiToWide.
    void AppendAscii(const std::string& text) { m_out.append(text.begin(), text.end()); }

    std::wstring& m_out;
    // The part of the format not read yet; parsing shortens it from the front.
    std::wstring_view m_format;
    TraceArgList m_args;
    size_t m_next = 0;
};

}  // namespace

// Appends to `out` and keeps what it holds. The format and the string arguments are read while
// `out` grows, so they must not point into it.
void AppendFormatted(std::wstring& out, std::wstring_view format, TraceArgList args, LineBreaks lineBreaks) {
    Formatter(out, format, args).Run(lineBreaks);
}

}  // namespace ZQSTD

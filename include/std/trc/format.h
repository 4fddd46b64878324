#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

/// The one formatter of errors and traces. Its formats are printf's, but each directive is checked against the
/// type of its argument, and no locale takes part:
///
///     %s %ls %hs    any string, narrow (system code page) or wide: pointer, std::string or view
///     %d %u %x      any integer, bool or enum, cut to 32 bits
///     %lld %I64u    a 64-bit integer only
///     %zu           an integer at its own width
///     %p %c %f      a pointer (hex digits without "0x"), a character, a floating-point number
namespace ZQSTD {

enum class TraceArgType { Int32 = 1, UInt32, Int64, UInt64, Byte, Double, Char, WideChar, String, WideString, Pointer };

/// One argument with its type. It borrows strings, so it lives no longer than the call it is made for.
struct TraceArg {
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    TraceArg(T value) : type(IntegerType<T>()), integer(static_cast<uint64_t>(value)) {}
    TraceArg(double value) : type(TraceArgType::Double), real(value) {}
    TraceArg(const void* value) : type(TraceArgType::Pointer), pointer(value) {}
    TraceArg(const char* text) : TraceArg(std::string_view(text ? text : "(null)")) {}
    TraceArg(const wchar_t* text) : TraceArg(std::wstring_view(text ? text : L"(null)")) {}
    TraceArg(const std::string& text) : TraceArg(std::string_view(text)) {}
    TraceArg(const std::wstring& text) : TraceArg(std::wstring_view(text)) {}
    TraceArg(std::string_view text) : type(TraceArgType::String), pointer(text.data()), length(text.size()) {}
    TraceArg(std::wstring_view text) : type(TraceArgType::WideString), pointer(text.data()), length(text.size()) {}

    TraceArgType type;
    union {
        uint64_t integer;
        double real;
        const void* pointer;
    };
    size_t length = 0;

private:
    template <class T>
    static constexpr TraceArgType IntegerType() {
        if constexpr (std::is_enum_v<T>)
            return IntegerType<std::underlying_type_t<T>>();
        else if constexpr (std::is_same_v<T, char>)
            return TraceArgType::Char;
        else if constexpr (std::is_same_v<T, wchar_t>)
            return TraceArgType::WideChar;
        else if constexpr (sizeof(T) == 8)
            return std::is_signed_v<T> ? TraceArgType::Int64 : TraceArgType::UInt64;
        else if constexpr (std::is_signed_v<T>)
            return TraceArgType::Int32;
        else
            return sizeof(T) == 1 ? TraceArgType::Byte : TraceArgType::UInt32;
    }
};

using TraceArgList = std::span<const TraceArg>;

template <class... Args>
std::array<TraceArg, sizeof...(Args)> MakeTraceArgs(const Args&... args) {
    return {TraceArg(args)...};
}

/// A format that is malformed or does not fit its arguments.
class TraceError : public std::runtime_error {
public:
    TraceError(const char* message, const char* sourceFile, int sourceLine)
        : std::runtime_error(message), file(sourceFile), line(sourceLine) {}

    const char* file;
    int line;
};

/// How the format's own text is copied: as it is, or with each line break and the blanks after it as one blank.
enum class LineBreaks { Keep, Fold };

/// Appends to `out`. When it throws TraceError, `out` holds what came before the faulty directive.
/// Surplus arguments are ignored.
void AppendFormatted(std::wstring& out, std::wstring_view format, TraceArgList args,
                     LineBreaks lineBreaks = LineBreaks::Keep);

template <class... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
    std::wstring text;
    AppendFormatted(text, format, MakeTraceArgs(args...));
    return text;
}

}  // namespace ZQSTD

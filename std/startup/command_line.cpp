/*
 * Splits command lines, finds options in argument arrays and serves a snapshot of the environment.
 * ZQSTD_InitCommandLine must run once before GetArgc, GetArgv and ZQSTD_GetEnv have anything to
 * return. The search functions work on whatever array they are given, which must end in a null
 * pointer; a null array simply has no options.
 */
#include "std/startup/command_line.h"

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>

#include "platform/process.h"
#include "std/base/immortal.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

int g_argc = 0;
// Kept, not copied, so the array must live as long as GetArgv is used. Non-null also marks that
// ZQSTD_InitCommandLine has run.
wchar_t** g_argv = nullptr;

struct EnvironmentSnapshot {
    std::map<std::wstring, std::wstring> values;
};

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

/// ASCII only, so that it serves before the locale is set and whatever the locale is.
constexpr wchar_t AsciiLower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

template <class Char>
bool IsNamed(const Char* text, std::wstring_view name) {
    size_t at = 0;
    for (; at < name.size(); ++at) {
        // Without the unsigned type a byte such as 0xE9 would be sign-extended where char is
        // signed.
        const auto c = static_cast<std::make_unsigned_t<Char>>(text[at]);
        if (c == 0 || AsciiLower(static_cast<wchar_t>(c)) != AsciiLower(name[at]))
            return false;
    }
    return text[at] == Char(0);
}

template <class Char>
bool IsOptionArgumentOf(const Char* argument, std::span<const std::wstring_view> names) {
    // A dash always marks an option, but a slash may begin a path: with the name "help", "/help"
    // is an option and "/home" is not.
    if (argument[0] == Char('-'))
        return true;
    return argument[0] == Char('/') &&
           (IsNamed(argument + 1, L"?") || std::any_of(names.begin(), names.end(), [&](std::wstring_view name) {
                return IsNamed(argument + 1, name);
            }));
}

/// Backslashes mean nothing in the program's name.
std::wstring TakeProgramName(const wchar_t*& next) {
    const bool quoted = *next == L'"';
    if (quoted)
        ++next;
    std::wstring name;
    while (*next && (quoted ? *next != L'"' : !IsBlank(*next)))
        name += *next++;
    if (*next)
        ++next;
    return name;
}

std::wstring TakeArgument(const wchar_t*& next) {
    std::wstring argument;
    bool quoted = false;
    while (*next && (quoted || !IsBlank(*next))) {
        // Backslashes are special only before a quote: each pair gives one, and an odd one left
        // over makes the quote literal. Thus a\\\"b, with three backslashes, yields a\"b.
        size_t backslashes = 0;
        for (; *next == L'\\'; ++next)
            ++backslashes;
        if (*next != L'"') {
            // The next character is left to the loop condition, since a blank or the end may
            // follow the backslashes.
            if (backslashes > 0)
                argument.append(backslashes, L'\\');
            else
                argument += *next++;
            continue;
        }
        ++next;
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
            argument += L'"';
            continue;
        }
        // Two quotes inside quoted text give one literal quote and also end the quoting.
        if (quoted && *next == L'"')
            argument += *next++;
        quoted = !quoted;
    }
    return argument;
}

std::vector<std::wstring> Split(const wchar_t* next) {
    std::vector<std::wstring> arguments{TakeProgramName(next)};
    for (;;) {
        while (IsBlank(*next))
            ++next;
        if (!*next)
            return arguments;
        arguments.push_back(TakeArgument(next));
    }
}

}  // namespace

int GetArgc() {
    return g_argc;
}

wchar_t** GetArgv() {
    return g_argv;
}

bool IsOptionArgument(const char* argument, std::span<const std::wstring_view> names) {
    return IsOptionArgumentOf(argument, names);
}

bool IsOptionArgument(const wchar_t* argument, std::span<const std::wstring_view> names) {
    return IsOptionArgumentOf(argument, names);
}

bool IsCmdLineOption(const wchar_t* argument, const wchar_t* name) {
    return (*argument == L'-' || *argument == L'/') && EqualsNoCase(argument + 1, name);
}

int FindCmdLineOption(const wchar_t* name, wchar_t** argv) {
    for (int i = 0; argv && argv[i]; ++i) {
        if (IsCmdLineOption(argv[i], name))
            return i;
    }
    return -1;
}

const wchar_t* FindCmdLineValue(const wchar_t* name, wchar_t** argv) {
    const int index = FindCmdLineOption(name, argv);
    // When the option comes last this is the array's closing null, the same answer as for a
    // missing option.
    return index < 0 ? nullptr : argv[index + 1];
}

bool IsUnitTestEnv() {
    return platform::EnvironmentVariable("ZQVT_UNIT_TEST") == "1";
}

}  // namespace ZQSTD

// Call it first with a null argv or buffer to get the sizes, then with room for them. The count
// includes the closing null pointer and the characters include each terminator: "a b" gives 3 and
// 4.
void ZQSTD_SplitCommandLine(const wchar_t* cmdline, wchar_t** argv, wchar_t* buffer, int* pArgc, int* pChars) {
    const std::vector<std::wstring> arguments = ZQSTD::Split(ZQSTD::OrEmpty(cmdline));
    size_t chars = 0;
    for (const std::wstring& argument : arguments) {
        if (argv && buffer) {
            *argv++ = buffer + chars;
            std::wstring::traits_type::copy(buffer + chars, argument.c_str(), argument.size() + 1);
            *argv = nullptr;
        }
        chars += argument.size() + 1;
    }
    *pArgc = static_cast<int>(arguments.size()) + 1;
    *pChars = static_cast<int>(chars);
}

void ZQSTD_InitCommandLine(int argc, wchar_t** argv) {
    using namespace ZQSTD;
    if (g_argv)
        ZQSTD_FatalStop();
    g_argc = argc;
    g_argv = argv;
    for (const std::string& bytes : platform::EnvironmentEntries()) {
        const std::wstring entry = AnsiToWide(bytes);
        // Only the first equals sign divides: A=b=c gives the name A and the value b=c. An entry
        // without one gets an empty value.
        const size_t equals = entry.find(L'=');
        Immortal<EnvironmentSnapshot>().values[entry.substr(0, equals)] =
            equals == std::wstring::npos ? std::wstring() : entry.substr(equals + 1);
    }
}

const wchar_t* ZQSTD_GetEnv(const wchar_t* name) {
    const auto& values = ZQSTD::Immortal<ZQSTD::EnvironmentSnapshot>().values;
    const auto found = name ? values.find(name) : values.end();
    return found != values.end() ? found->second.c_str() : nullptr;
}

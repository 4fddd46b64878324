// The secret rule's readers of values and command lines. Whatever comes before it, the value of a secret key placed
// after a ';', and the password of a "user:password@host" word after a blank, never reach the masked text; no
// variable's value but a listed one's is written; and no argument is starred beyond its end.

#include <cstring>
#include <vector>

#include "fuzz/fuzz.h"
#include "std/trc/secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring value = fuzz::WideOf(data, size);
    constexpr std::wstring_view kPlanted = L"ZZPLANTEDZZ";
    const std::wstring masked = ZQSTD::MaskedValue(value + L";password=" + std::wstring(kPlanted));
    if (masked.find(kPlanted) != masked.npos)
        fuzz::Fail("a secret key's value shown", value);
    const std::wstring bare = ZQSTD::MaskedValue(value + L" u:" + std::wstring(kPlanted) + L"@h");
    if (bare.find(kPlanted) != bare.npos)
        fuzz::Fail("a password before '@' shown", value);
    const std::wstring entry = ZQSTD::MaskedEnvironmentEntry(L"UNLISTED_" + value);
    if (entry.find(L'=') != entry.npos && entry.substr(entry.find(L'=')) != L"=*")
        fuzz::Fail("an unlisted variable's value shown", value);

    // The bytes as arguments, split at NUL.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<const char*> arguments;
    for (size_t at = 0;;) {
        arguments.push_back(bytes.c_str() + at);
        const size_t end = bytes.find('\0', at);
        if (end == bytes.npos)
            break;
        at = end + 1;
    }
    constexpr std::wstring_view kOptionNames[] = {L"i", L"o", L"p", L"tl"};
    const std::vector<size_t> starts = ZQSTD::PasswordStarts(arguments, kOptionNames);
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] != std::wstring_view::npos && starts[i] > std::strlen(arguments[i]))
            fuzz::Fail("a password begins beyond its argument", value);
        const size_t typed = ZQSTD::FirstTypedSecretAt(arguments[i]);
        if (typed != std::wstring_view::npos && typed > std::strlen(arguments[i]))
            fuzz::Fail("a typed secret begins beyond its argument", value);
    }
    return 0;
}

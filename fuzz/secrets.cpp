// The secret rule's readers of values and command lines. Whatever comes before it, the value of a secret key placed
// after a ';', in any of its key's forms, and the password of a "user:password@host" word after a blank, never reach
// the masked text; no variable's value but a listed one's is written; and no argument is starred beyond its end. Of
// the secrets typed into options, none is shown where the typed text is repeated or a long one stands as a word, and
// a line that holds neither the text typed before a secret nor a long secret stays whole.

#include <cstring>
#include <vector>

#include "fuzz/fuzz.h"
#include "std/strings/strings.h"
#include "std/trc/secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring value = fuzz::WideOf(data, size);
    constexpr std::wstring_view kPlanted = L"ZZPLANTEDZZ";
    const std::wstring masked = ZQSTD::MaskedValue(value + L";password=" + std::wstring(kPlanted));
    if (masked.find(kPlanted) != masked.npos)
        fuzz::Fail("a secret key's value shown", value);
    for (const wchar_t* key : {L"; Password = ", L";\"password\"=", L"; 'PWD' =\t"}) {
        const std::wstring quoted = ZQSTD::MaskedValue(value + key + std::wstring(kPlanted));
        if (quoted.find(kPlanted) != quoted.npos)
            fuzz::Fail("a secret key's value shown in another form of the key", value);
    }
    const std::wstring bare = ZQSTD::MaskedValue(value + L" u:" + std::wstring(kPlanted) + L"@h");
    if (bare.find(kPlanted) != bare.npos)
        fuzz::Fail("a password before '@' shown", value);
    const std::wstring entry = ZQSTD::MaskedEnvironmentEntry(L"UNLISTED_" + value);
    if (entry.find(L'=') != entry.npos && entry.substr(entry.find(L'=')) != L"=*")
        fuzz::Fail("an unlisted variable's value shown", value);

    // Typed once: a secret too short to be told from other text, and a long one.
    static const bool typed = [] {
        ZQSTD::HideTypedSecrets(L"nosuchdb;password=1");
        ZQSTD::HideTypedSecrets(L"x;password=ZzTyped9");
        return true;
    }();
    const std::wstring folded = ZQSTD::LowerCaseCopy(value);
    const bool leads = folded.find(L"nosuchdb;password=") != folded.npos || folded.find(L"x;password=") != folded.npos;
    if (typed && !leads && folded.find(L"zztyped9") == folded.npos && ZQSTD::WithoutTypedSecrets(value) != value)
        fuzz::Fail("a line without a typed secret changed", value);
    const std::wstring repeated = ZQSTD::LowerCaseCopy(
        ZQSTD::WithoutTypedSecrets(value + L" 'NOSUCHDB;PASSWORD=1' " + value + L" zZtYpEd9 " + value));
    if (repeated.find(L"nosuchdb;password=1'") != repeated.npos || repeated.find(L" zztyped9 ") != repeated.npos)
        fuzz::Fail("a typed secret shown", value);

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

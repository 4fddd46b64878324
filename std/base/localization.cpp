#include "std/base/localization.h"

#include <map>
#include <mutex>

#include "std/base/ids.h"
#include "std/base/immortal.h"
#include "std/base/steps.h"
#include "std/conv/conv.h"
#include "std/err/codes.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

struct Translations {
    std::mutex mutex;
    std::map<std::string, std::wstring> byKey;
};

std::string KeyOf(const wchar_t* text) {
    const std::string bytes = platform::EncodeUtf16Le(text);
    std::string key = "L_";
    for (const char c : MakeMd5Id(bytes.data(), bytes.size())) {
        if (c == '+')
            key += "__";
        else
            key += c == '/' ? '_' : c;
    }
    return key;
}

std::wstring Translate(const wchar_t* keyText, const wchar_t* fallback) {
    Translations& translations = Immortal<Translations>();
    const std::lock_guard lock(translations.mutex);
    if (translations.byKey.empty())
        return fallback;
    const auto found = translations.byKey.find(KeyOf(keyText));
    return found != translations.byKey.end() ? found->second : fallback;
}

}  // namespace

void details::AddTranslation(const std::wstring& key, const std::wstring& translation) {
    Translations& translations = Immortal<Translations>();
    const std::lock_guard lock(translations.mutex);
    translations.byKey[WideToAnsi(key)] = translation;
}

void ClearStrings() {
    Translations& translations = Immortal<Translations>();
    const std::lock_guard lock(translations.mutex);
    translations.byKey.clear();
}

std::wstring LocalizeString(const wchar_t* text) {
    text = OrEmpty(text);
    std::wstring result = Translate(text, text);
    ZQSTD_TRACE(4, kModule, L"%hs: '%ls'->'%hs'->'%ls'", "ZQSTD::LocalizeString", text, KeyOf(text), result);
    return result;
}

std::wstring LocalizeString2(const wchar_t* keyText, const wchar_t* szDefault) {
    keyText = OrEmpty(keyText);
    szDefault = OrEmpty(szDefault);
    std::wstring result = Translate(keyText, szDefault);
    ZQSTD_TRACE(4, kModule, L"%hs: {'%ls','%ls'}->'%hs'->'%ls'", "ZQSTD::LocalizeString2", keyText, szDefault,
                KeyOf(keyText), result);
    return result;
}

}  // namespace ZQSTD

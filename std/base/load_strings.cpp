#include "std/base/localization.h"
#include "std/base/steps.h"
#include "std/err/catch.h"
#include "std/io/listing.h"
#include "std/par/access.h"
#include "std/par/serialize.h"
#include "std/startup/program_path.h"

namespace ZQSTD {
namespace {

void LoadFile(const std::wstring& path) {
    ZQPAR::ParamsPtr translations;
    ZQPAR_DeserializeFromFile(path, nullptr, translations.Out());
    std::vector<const wchar_t*> keys;
    ZQPAR::GetParamsNamesRaw(translations, keys);
    for (const wchar_t* key : keys)
        details::AddTranslation(key, ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(translations, key)));
}

}  // namespace

void LoadStrings() try {
    const std::wstring directory = GetModuleDirectory();
    std::vector<std::wstring> names;
    ZQSTD_GetFilesByMask(directory + L"*.qgloc", names);
    for (const std::wstring& name : names) {
        try {
            LoadFile(directory + name);
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule);
        }
    }
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
}

}  // namespace ZQSTD

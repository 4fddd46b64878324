// The settings storage file: the image, its CRC, and the packed sections inside it. Damage of any kind must be
// ZQSTD 1192.

#include "fuzz/fuzz.h"
#include "std/io/file.h"
#include "std/par/access.h"
#include "zaz/prss/storage.h"
#include "zaz/prss/storage_image.h"

namespace {

/// Calls `visit` with each nested container of `node`.
template <class Visit>
void ForEachChild(ZQPAR::Params* node, Visit visit) {
    std::vector<std::wstring> names;
    ZQPAR::GetParamsNames(node, names);
    for (const std::wstring& name : names) {
        if (const auto child = ZQPAR::ParamsValueOrDefault(ZQPAR::GetValueNoThrow(node, name.c_str()), nullptr))
            visit(child.Get());
    }
}

void ReadAll(const std::wstring& path) {
    ZQSTD::CAutoPtr<ZQSTD::File> file;
    ZQSTD::OpenFileForRead(path, file.Out());
    const ZQPAR::ParamsPtr root = ZQPRSS::ReadTree(file);
    if (!root)
        return;
    ForEachChild(root, [](ZQPAR::Params* product) {
        ForEachChild(product, [](ZQPAR::Params* version) {
            ForEachChild(version, [](ZQPAR::Params* section) {
                if (const ZQPAR::ValuePtr data = ZQPAR::GetValueNoThrow(section, ZQPRSS::kAttrData)) {
                    const ZQPAR::ValuePtr values = ZQPRSS::UnpackSection(data);
                    if (const auto unpacked = ZQPAR::ParamsValueOrDefault(values, nullptr))
                        ZQPRSS::HashSection(unpacked);
                }
            });
        });
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::wstring path = fuzz::WriteInputFile(data, size);
    fuzz::Expect([&] { ReadAll(path); });
    return 0;
}

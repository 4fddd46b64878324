// The settings storage file: the image, its CRC, and the packed sections inside it. Damage of any kind must be
// ZQSTD 1192.

#include "fuzz/fuzz.h"
#include "std/io/file.h"
#include "std/par/access.h"
#include "zaz/prss/storage.h"
#include "zaz/prss/storage_image.h"

namespace {

// Takes the file through every layer: the image, then each section's packed data, then the hash of
// what was unpacked. Errors are left to pass to the caller's Expect.
void ReadAll(const std::wstring& path) {
    ZQSTD::CAutoPtr<ZQSTD::File> file;
    ZQSTD::OpenFileForRead(path, file.Out());
    const ZQPAR::ParamsPtr root = ZQPRSS::ReadTree(file);
    if (!root)
        return;
    ZQPRSS::ForEachSection(root,
                           [](const std::wstring&, const std::wstring&, const std::wstring&, ZQPAR::Params* section) {
                               // A section without the data key is passed over, not treated as
                               // damage.
                               if (const ZQPAR::ValuePtr data = ZQPAR::GetValueNoThrow(section, ZQPRSS::kAttrData)) {
                                   const ZQPAR::ValuePtr values = ZQPRSS::UnpackSection(data);
                                   // Data that unpacks to something other than params gives null
                                   // here and is not hashed.
                                   if (const auto unpacked = ZQPAR::ParamsValueOrDefault(values, nullptr))
                                       ZQPRSS::HashSection(unpacked);
                               }
                           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::wstring path = fuzz::WriteInputFile(data, size);
    // With no list given, Expect takes kBadFormat alone, so any other error aborts the run.
    fuzz::Expect([&] { ReadAll(path); });
    return 0;
}

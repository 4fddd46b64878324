#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "std/io/file.h"
#include "std/memory/chunk.h"
#include "std/par/params.h"

/// What a storage file holds: the image, which is the binary form of the tree, and then the image's CRC-32.
/// In the image each section's values are packed on their own, so that a reader unpacks only those it needs.
namespace ZQPRSS {

/// Files are read whole, and must be smaller than this.
inline constexpr int64_t c_nSsInMemoryLimit = 50 << 20;

struct Image {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> bytes;
    uint32_t crc = 0;
};

/// Packs the sections of `root` in place. A tree that could not be read back is refused.
Image MakeImage(ZQPAR::Params* root);

void WriteImage(const Image& image, ZQSTD::File* pFile);

/// The tree in the file; null for an empty file. Any damage is ZQSTD 1192, but an image without a CRC is trusted.
ZQPAR::ParamsPtr ReadTree(ZQSTD::File* pFile);

/// A section's values as a nested container when they are packed, else `data` itself. Damage is ZQSTD 1192.
ZQPAR::ValuePtr UnpackSection(ZQPAR::Value* data);

/// Calls `visit` with each section of the tree, after its product and its version.
void ForEachSection(ZQPAR::Params* root,
                    const std::function<void(const std::wstring& product, const std::wstring& version,
                                             const std::wstring& name, ZQPAR::Params* section)>& visit);

/// The digest of a section's values, in the form of its kAttrHash.
std::wstring HashSection(ZQPAR::Params* values);

}  // namespace ZQPRSS

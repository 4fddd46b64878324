/*
 * Turns a settings tree into the bytes of a storage file and back. The file is the serialized tree
 * followed directly by its CRC. MakeImage first packs the data of the sections into compressed
 * binary values, so ReadTree can parse the tree without expanding them, and UnpackSection opens
 * one section when it is wanted. A wrong CRC and a repeated name are reported as the same bad
 * format error.
 */
#include "zaz/prss/storage_image.h"

#include <bit>
#include <cstring>

#include "std/base/ids.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/par/access.h"
#include "std/par/serialize.h"
#include "std/trc/trace.h"
#include "zaz/prss/ss_props.h"

namespace ZQPRSS {
namespace {

// WriteImage writes the number's own bytes and ParseImage compares them raw. The kIntactCrc test
// also depends on this byte order.
static_assert(std::endian::native == std::endian::little, "The CRC is stored as it lies in memory");

constexpr uint32_t kPackedForm = ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB | ZQPAR_SF_ZLIB_BEST;
constexpr size_t kMegabyte = 1 << 20;
// Only decides whether a trace is written; a larger section is packed all the same.
constexpr size_t kVeryLargeSection = 2 * kMegabyte;

/// Calls `visit` with the name and the container of each nested container.
template <class Visit>
void ForEachChild(ZQPAR::Params* node, Visit visit) {
    // The names are copied out first, so the walk does not depend on the container while `visit`
    // works on the tree.
    std::vector<std::wstring> names;
    ZQPAR::GetParamsNames(node, names);
    for (const std::wstring& name : names) {
        if (const auto child = ZQPAR::ParamsValueOrDefault(ZQPAR::GetValueNoThrow(node, name.c_str()), nullptr))
            visit(name, child.Get());
    }
}

void PackSection(const std::wstring& product, const std::wstring& version, const std::wstring& name,
                 ZQPAR::Params* section) {
    const ZQPAR::ValuePtr data = ZQPAR::GetValueNoThrow(section, kAttrData);
    auto* values = ZQPAR::ValueAs<ZQPAR::ParamsValue>(data);
    // Data that is already binary is not a container and is passed over, so a tree that was loaded
    // or packed before is not packed twice. The storage's own properties stay a plain container.
    if (!values || (product == kPropsProduct && version == kPropsVersion && name == kPropsSection))
        return;

    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQPAR_SerializeToChunk(kPackedForm, values->GetValue(), chunk.Out());
    if (chunk->GetDataSize() > kVeryLargeSection) {
        ZQSTD_TRACE(4, kModule, L"Section ('%ls', '%ls', '%ls') is very large, the size is %lf Mb\n", product, version,
                    name, static_cast<double>(chunk->GetDataSize()) / kMegabyte);
    }
    ZQPAR::ValuePtr packed;
    ZQPAR::CreateBinaryValueFromChunk(chunk, packed.Out());
    // Changes the caller's tree in place, not a copy of it.
    section->ReplaceValue(kAttrData, packed);
}

void AssertFitsInMemory(int64_t nFileSize) {
    // A size equal to the limit is refused too. Writing and reading share this test, so an image
    // that MakeImage lets through is not too large for ReadTree.
    ZQSTD_ASSERT(nFileSize < c_nSsInMemoryLimit);
}

/// Runs `read`. Parsing comes before the CRC, so damage that repeats a name shows as the container's complaint:
/// that becomes ZQSTD 1192 too.
template <class Read>
auto AsDamage(Read read) -> decltype(read()) try {
    return read();
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    // Only this error is translated; others are thrown on as they are.
    if (ZQERR::IsError(error, ZQPAR::kModule, ZQPAR::ErrAlreadyExists))
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    ZQERR::Throw(error);
}

ZQPAR::ParamsPtr ParseImage(const uint8_t* bytes, size_t size) {
    ZQPAR::ParamsPtr root;
    uint32_t flags = ZQPAR_SF_BINARY;
    uint32_t crc = 0;
    const size_t imageSize =
        AsDamage([&] { return ZQPAR_DeserializeFromMemory2(bytes, size, &flags, root.Out(), &crc); });
    // The CRC begins where the parser stopped: in 100 bytes with an image of 96 it is bytes 96 to
    // 99. The bound keeps the comparison inside the buffer.
    const bool hasCrc = imageSize != 0 && imageSize + sizeof(crc) <= size;
    if (hasCrc && std::memcmp(bytes + imageSize, &crc, sizeof(crc)) != 0)
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    return root;
}

}  // namespace

// The depth is fixed at three: product, version, section. Plain values on these levels are
// skipped.
void ForEachSection(ZQPAR::Params* root,
                    const std::function<void(const std::wstring& product, const std::wstring& version,
                                             const std::wstring& name, ZQPAR::Params* section)>& visit) {
    ForEachChild(root, [&](const std::wstring& product, ZQPAR::Params* versions) {
        ForEachChild(versions, [&](const std::wstring& version, ZQPAR::Params* sections) {
            ForEachChild(sections, [&](const std::wstring& name, ZQPAR::Params* section) {
                visit(product, version, name, section);
            });
        });
    });
}

// Packing must come before serializing, and it leaves `root` with packed sections afterwards.
Image MakeImage(ZQPAR::Params* root) {
    ForEachSection(root, PackSection);
    Image image;
    ZQPAR::CMemoryWriteStream stream;
    const ZQPAR::ser_format_t format;
    ZQPAR_SerializeToStream(&stream, &format, root, &image.crc, ZQPAR::kDefaultBufferSize);
    stream.GetChunk(image.bytes.Out());
    // Counts the CRC as well, since ReadTree measures the whole file.
    AssertFitsInMemory(static_cast<int64_t>(image.bytes->GetDataSize() + sizeof(image.crc)));
    return image;
}

void WriteImage(const Image& image, ZQSTD::File* pFile) {
    pFile->Write(image.bytes->GetDataPtr(), static_cast<uint32_t>(image.bytes->GetDataSize()));
    // Follows the bytes without gap or length field, which is where ParseImage looks for it.
    pFile->Write(&image.crc, sizeof(image.crc));
}

ZQPAR::ParamsPtr ReadTree(ZQSTD::File* pFile) {
    const int64_t fileSize = pFile->GetSize();
    AssertFitsInMemory(fileSize);
    const auto size = static_cast<uint32_t>(fileSize);
    // An empty file is a storage without a tree and not a damaged one, so callers must expect
    // null.
    if (size == 0)
        return nullptr;
    const auto pReadData = ZQSTD::MakeMemoryChunk(nullptr, size);
    // The read itself happens inside the assertion, and a short read fails it.
    ZQSTD_ASSERT(size == pFile->Read(pReadData->GetDataPtr(), size));
    return ParseImage(static_cast<const uint8_t*>(pReadData->GetDataPtr()), size);
}

ZQPAR::ValuePtr UnpackSection(ZQPAR::Value* data) {
    auto* packed = ZQPAR::ValueAs<ZQPAR::BinaryValue>(data);
    // Data that was never packed, such as the storage's own properties, is handed back as it is.
    if (!packed)
        return data;
    ZQPAR::ParamsPtr values;
    AsDamage([&] { ZQPAR_DeserializeFromMemory(packed->GetValue(), packed->GetSize(), values.Out()); });
    return ZQPAR::MakeParamsValue(values);
}

// Takes the unpacked container, so the hash is not computed from the compressed bytes.
std::wstring HashSection(ZQPAR::Params* values) {
    ZQSTD::Md5Digest digest;
    ZQPAR_CalcMd5(values, digest.data());
    return ZQSTD::Utf8ToWide(ZQSTD::ToShortId(digest));
}

}  // namespace ZQPRSS

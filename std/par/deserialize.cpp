/*
 * Reads a parameter tree from a stream or from memory, in binary or XML form. Deserialize tells
 * the forms apart by the first bytes, and the exported functions check their arguments, build the
 * stream and the format, and pass the results out. The memory functions wrap the data in a stream
 * and go through ZQPAR_DeserializeFromStream.
 */
#include "std/par/deserialize.h"

#include <algorithm>
#include <array>
#include <new>

#include "std/err/error.h"
#include "std/par/binary_form.h"
#include "std/par/xml/xml_form.h"

namespace ZQPAR {

ReadResult Deserialize(ReadStream& input, ser_format_t& format, const ReadRequest& request) try {
    ZQSTD::Crc32 crc;
    // Without a request for the CRC the reader gets no calculator, and result.crc is then the
    // value of an unused one.
    CBinReader reader(input, request.withCrc ? &crc : nullptr, request.dataSize);
    std::array<char, kBinaryMarker.size()> start;
    reader.Read(start.data(), start.size());

    ReadResult result;
    // With 0 or 1 enclosing documents the binary reader starts at level 0, with 3 at level 2.
    if (std::string_view(start.data(), start.size()) == kBinaryMarker) {
        // The innermost document is no level: it stands for the same container as the binary form's root.
        result.params = ReadBinaryForm(reader, format, request.options, std::max(request.enclosingDocuments - 1, 0));
        result.consumed = reader.Finish();
    } else {
        // The bytes read for the comparison go back, so that the XML reader sees the text from its
        // start.
        reader.UnRead(start.size());
        result.params = ReadXmlForm(reader, request.enclosingDocuments);
        // For XML, `consumed` keeps its 0; only the binary branch sets it.
        reader.Finish();
    }
    result.crc = crc.Value();
    return result;
} catch (const std::bad_alloc&) {
    ZQSTD_THROW(ZQSTD::ErrNoMemory);
}

}  // namespace ZQPAR

size_t ZQPAR_DeserializeFromStream(ZQPAR::ReadStream* pFs, uint32_t dwOptions, ZQPAR::ser_format_t* pFormat,
                                   ZQPAR::Params** ppParams, uint32_t* pCrc, const void* /*pReserved*/, size_t nData) {
    ZQSTD_CHECK(pFs, pFs);
    ZQSTD_CHECK(pFormat, pFormat);
    ZQSTD_CHECK_OUT(ppParams);
    // The caller's size field must match this structure exactly, which rejects a caller built with
    // another layout.
    if (pFormat->size != sizeof(ZQPAR::ser_format_t))
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);

    ZQPAR::ReadResult result =
        ZQPAR::Deserialize(*pFs, *pFormat, {.dataSize = nData, .options = dwOptions, .withCrc = pCrc != nullptr});
    if (pCrc)
        *pCrc = result.crc;
    *ppParams = result.params.Detach();
    return result.consumed;
}

size_t ZQPAR_DeserializeFromMemory2(const void* pData, size_t nData, uint32_t* pdwFlags, ZQPAR::Params** ppParams,
                                    uint32_t* pCrc) {
    ZQSTD_CHECK_OUT(ppParams);
    ZQSTD_CHECK(pdwFlags, pdwFlags);
    if (pCrc)
        *pCrc = 0;
    // Empty input is no error here: the flags stay as they were and 0 bytes count as consumed.
    if (!pData || nData == 0)
        return 0;

    ZQPAR::CMemoryReadStream input(pData, nData);
    // A binary header replaces these flags, while for XML the caller's own come back.
    ZQPAR::ser_format_t format{.flags = *pdwFlags};
    const size_t consumed = ZQPAR_DeserializeFromStream(&input, 0, &format, ppParams, pCrc, nullptr, nData);
    *pdwFlags = format.flags;
    return consumed;
}

void ZQPAR_DeserializeFromMemory(const void* pData, size_t nData, ZQPAR::Params** ppParams) {
    ZQSTD_CHECK(pData, pData);
    // Unlike the function above, this one refuses empty data.
    ZQSTD_CHECK(nData > 0, nData);
    uint32_t flags = 0;
    ZQPAR_DeserializeFromMemory2(pData, nData, &flags, ppParams, nullptr);
}

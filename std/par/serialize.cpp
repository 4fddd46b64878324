/*
 * Writes a parameter tree to a stream in binary or XML form, as the format's flags say, and
 * derives a memory chunk, an MD5 digest and a CRC from the same output. All the exported functions
 * end in ZQPAR_SerializeToStream2, which checks the format, sends everything through one buffered
 * writer and fills the optional results. The digest and the CRC use the default format, and since
 * containers list their entries by name, the order in which entries were added does not affect
 * them.
 */
#include "std/par/serialize.h"

#include <openssl/evp.h>

#include <new>

#include "std/err/error.h"
#include "std/par/binary_form.h"
#include "std/par/xml/xml_form.h"

namespace ZQPAR {
namespace {

constexpr uint32_t kNewestVersion = 1;
constexpr ser_format_t kPlainBinary;
constexpr int kSmallestBuffer = 0;

// A stream that keeps no data and feeds each block to the digest.
class CMd5Stream final : public WriteStream {
public:
    // The work is done inside the assertion, here and below, so the macro must evaluate its
    // argument in every build.
    CMd5Stream() { ZQSTD_ASSERT(m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr)); }

    void Write(const void* p, size_t n) override { ZQSTD_ASSERT(EVP_DigestUpdate(m_context.get(), p, n)); }
    // Ends the calculation, so no Write may follow; `digest` needs room for 16 bytes.
    void Finish(unsigned char* digest) { ZQSTD_ASSERT(EVP_DigestFinal_ex(m_context.get(), digest, nullptr)); }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

}  // namespace
}  // namespace ZQPAR

void ZQPAR_SerializeToStream2(ZQPAR::WriteStream* pFs, const ZQPAR::ser_format_t* pFormat, ZQPAR::Params* pParams,
                              uint32_t* pCrc, int nBufferSize, int* pnParams, int* pnValues) try {
    // The stream may be null as long as some other result is wanted.
    ZQSTD_CHECK(pFs || pCrc || pnParams || pnValues, pFs);
    ZQSTD_CHECK(pFormat, pFormat);
    // The cast turns a negative version into a large number, so one comparison rejects both: -1
    // becomes 4294967295, which is above 1.
    if (pFormat->size != sizeof(ZQPAR::ser_format_t) || static_cast<uint32_t>(pFormat->version) > ZQPAR::kNewestVersion)
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);

    ZQSTD::Crc32 crc;
    ZQPAR::CBinWriter writer(pFs, pFormat->flags, pCrc ? &crc : nullptr, nBufferSize);
    // The two counts are set for the binary form only; with XML the caller's variables keep their
    // values.
    if (pFormat->flags & ZQPAR_SF_BINARY) {
        const ZQPAR::TreeCounts counts = ZQPAR::WriteBinaryForm(writer, *pFormat, pParams);
        if (pnParams)
            *pnParams = counts.containers;
        if (pnValues)
            *pnValues = counts.otherValues;
    } else {
        ZQPAR::WriteXmlForm(writer, pParams, pFormat->flags & ZQPAR_SF_WIPE);
    }
    // The final flush comes before the CRC is passed out, so a failed write leaves the caller's
    // CRC unset.
    writer.Flush(true);
    if (pCrc)
        *pCrc = crc.Value();
} catch (const std::bad_alloc&) {
    ZQSTD_THROW(ZQSTD::ErrNoMemory);
}

void ZQPAR_SerializeToStream(ZQPAR::WriteStream* pFs, const ZQPAR::ser_format_t* pFormat, ZQPAR::Params* pParams,
                             uint32_t* pCrc, int nBufferSize) {
    ZQPAR_SerializeToStream2(pFs, pFormat, pParams, pCrc, nBufferSize, nullptr, nullptr);
}

void ZQPAR_SerializeToChunk(uint32_t dwFlags, ZQPAR::Params* pParams, ZQSTD::MemoryChunk** ppChunk) {
    ZQSTD_CHECK_OUT(ppChunk);
    // The wipe flag goes to the memory stream as well as, through the format, to the writer.
    ZQPAR::CMemoryWriteStream output(dwFlags & ZQPAR_SF_WIPE);
    const ZQPAR::ser_format_t format{.flags = dwFlags};
    ZQPAR_SerializeToStream(&output, &format, pParams, nullptr, ZQPAR::kDefaultBufferSize);
    output.GetChunk(ppChunk);
}

void ZQPAR_CalcMd5(ZQPAR::Params* pParams, unsigned char digest[16]) {
    ZQSTD_CHECK(digest, digest);
    ZQPAR::CMd5Stream output;
    ZQPAR_SerializeToStream(&output, &ZQPAR::kPlainBinary, pParams, nullptr, ZQPAR::kSmallestBuffer);
    output.Finish(digest);
}

uint32_t ZQPAR_CalcCrc(ZQPAR::Params* pParams) {
    uint32_t crc = 0;
    // With no stream the tree is only run through the CRC and nothing is stored.
    ZQPAR_SerializeToStream(nullptr, &ZQPAR::kPlainBinary, pParams, &crc, ZQPAR::kSmallestBuffer);
    return crc;
}

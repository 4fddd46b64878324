/*
 * Writes and reads the XML document that carries a container. Writing builds the complete binary
 * form in memory and sends it through the runtime as base64. Reading parses the document first and
 * then takes the container from "binfmt" or from "node". The count of enclosing documents is
 * passed on to Deserialize, so that nesting stays bounded across embedded documents. Stream
 * failures are noted in the adapters and become exceptions after the runtime has returned.
 */
#include "std/par/xml/xml_form.h"

#include "std/par/binary_form.h"
#include "std/par/deserialize.h"
#include "std/par/form_limits.h"
#include "std/par/logger.h"
#include "std/par/xml/context.h"
#include "std/par/xml/conversion.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/auto_clear.h"

namespace ZQPAR {
namespace {

constexpr const char* kRootTag = "root";
constexpr const char* kRootType = "param:params";
// Written into every document here; on reading it means that there is nothing to compare.
constexpr int kNoChecksum = 0;

/// For the runtime's output calls: an element that nothing refers to.
constexpr int kNoId = 0;

// The writer buffers its output, so it must be flushed before the chunk is taken from the stream.
// With `wipe`, both the stream and the writer are told to wipe.
ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> PlainBinaryForm(Params* params, bool wipe) {
    CMemoryWriteStream memory(wipe);
    CBinWriter writer(&memory, wipe ? ZQPAR_SF_WIPE : 0, nullptr, kDefaultBufferSize);
    WriteBinaryForm(writer, ser_format_t{}, params);
    writer.Flush(true);
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    memory.GetChunk(chunk.Out());
    return chunk;
}

/// Element by element, since the generated writer of the root would leave "binfmt" without its type.
bool SendDocument(soap* context, ZQSTD::MemoryChunk& binary) {
    xsd__base64Binary binfmt;
    // Borrows the chunk's memory, which must stay alive until sending ends. The cast to int below
    // relies on the size check in WriteXmlForm.
    binfmt.__ptr = static_cast<unsigned char*>(binary.GetDataPtr());
    binfmt.__size = static_cast<int>(binary.GetDataSize());
    return soap_begin_send(context) == SOAP_OK &&
           soap_element_begin_out(context, kRootTag, kNoId, kRootType) == SOAP_OK &&
           soap_out_int(context, "checksum", kNoId, &kNoChecksum, "") == SOAP_OK &&
           binfmt.soap_out(context, "binfmt", kNoId, "xsd:base64Binary") == SOAP_OK &&
           soap_element_end_out(context, kRootTag) == SOAP_OK && soap_end_send(context) == SOAP_OK;
}

/// The runtime would also take a document that is wrapped in a message with attachments, or a root of any type.
bool StartsWithParamsElement(soap* context) {
    // The peek has to come before the look at `type`, which it fills in. A root without a type is
    // accepted; one with a type must match kRootType.
    return !(context->mode & (SOAP_ENC_DIME | SOAP_ENC_MIME)) && soap_peek_element(context) == SOAP_OK &&
           (!*context->type || soap_match_tag(context, context->type, kRootType) == SOAP_OK);
}

bool ReceiveDocument(soap* context, param__params& root) {
    if (soap_begin_recv(context) != SOAP_OK)
        return false;
    // Only under the rules of SOAP 1.1 does the runtime follow "href" to "id".
    context->version = 1;
    return StartsWithParamsElement(context) && root.soap_get(context, kRootTag, kRootType) &&
           soap_end_recv(context) == SOAP_OK;
}

void TraceChecksumMismatch(uint32_t nComputed, uint32_t nStored) {
    ZQSTD_TRACE(1, kModule, L"Checksum mismatch: %u instead of %u\n", nComputed, nStored);
}

// An empty "binfmt" skips Deserialize, and the default result then goes through the same checksum
// test.
ParamsPtr ParamsFromBinfmt(const xsd__base64Binary& binfmt, uint32_t checksum, int enclosingDocuments) {
    ReadResult result;
    if (const auto size = static_cast<size_t>(binfmt.__size)) {
        CMemoryReadStream input(binfmt.__ptr, size);
        ser_format_t format;
        result = Deserialize(
            input, format,
            {.dataSize = size, .withCrc = checksum != kNoChecksum, .enclosingDocuments = enclosingDocuments});
    }
    if (checksum != kNoChecksum && checksum != result.crc) {
        TraceChecksumMismatch(result.crc, checksum);
        ZQPARLOG_LogParams(3, kModule, result.params);
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }
    return result.params;
}

}  // namespace

void WriteXmlForm(CBinWriter& writer, Params* params, bool wipe) {
    const auto binary = PlainBinaryForm(params, wipe);
    // Declared after `binary`, so it is destroyed first and still finds the memory there, also
    // when an exception is thrown.
    const ZQVTPWD::AutoClear wiper(wipe ? binary.Get() : nullptr);
    // The runtime holds the size in an int.
    ZQPAR_CHECK_FORMAT(binary->GetDataSize() <= INT32_MAX);

    CGsoapAdapterW output{writer};
    const XmlContext context(output);
    const bool sent = SendDocument(context.Get(), *binary);
    // Tested before `sent`, because a failed write can make sending fail as well and would then be
    // reported as ErrUnspecified.
    if (output.error)
        ZQSTD_THROW(ZQSTD::ErrNoSpace);
    if (!sent)
        ZQSTD_THROW(ZQSTD::ErrUnspecified);
}

ParamsPtr ReadXmlForm(CBinReader& reader, int enclosingDocuments) {
    ZQPAR_CHECK_FORMAT(enclosingDocuments < kMaxDepth);
    CGsoapAdapterR input{reader};
    // Owns the objects that `root` points to, so it must live until the container has been built.
    const XmlContext context(input);
    param__params root;
    if (!ReceiveDocument(context.Get(), root))
        ZQSTD_THROW(context.Get()->error == SOAP_EOM ? ZQSTD::ErrNoMemory : ZQSTD::ErrBadFormat);
    if (input.error)
        ZQSTD_THROW(ZQSTD::ErrUnspecified);

    const auto checksum = static_cast<uint32_t>(root.checksum);
    // "binfmt" wins when both are present. This document now encloses whatever "binfmt" holds,
    // hence the added level; on the "node" path ParamsFromNode takes a level itself.
    if (!root.node || root.binfmt.__size > 0)
        return ParamsFromBinfmt(root.binfmt, checksum, enclosingDocuments + 1);
    ParamsPtr params = ParamsFromXml(root, input.bytesRead, enclosingDocuments);
    // Here the checksum is computed from the converted container, not from the document's text.
    ZQPAR_CHECK_FORMAT(checksum == kNoChecksum || checksum == ZQPAR_CalcCrc(params));
    return params;
}

}  // namespace ZQPAR

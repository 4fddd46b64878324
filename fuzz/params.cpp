// Params in the binary and the XML form, compressed or not. Whatever reads must write, in both forms, and read
// back as the same tree.

#include <string>

#include "fuzz/fuzz.h"
#include "std/memory/chunk.h"
#include "std/par/serialize.h"

namespace {

ZQPAR::ParamsPtr Read(const void* data, size_t size) {
    ZQPAR::ParamsPtr params;
    ZQPAR_DeserializeFromMemory(data, size, params.Out());
    return params;
}

ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> Write(uint32_t flags, ZQPAR::Params* params) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQPAR_SerializeToChunk(flags, params, chunk.Out());
    return chunk;
}

std::string Bytes(ZQSTD::MemoryChunk* chunk) {
    return {static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()};
}

/// The plain binary form is the measure: Compare would not do, as a NaN is never equal to itself.
void CheckRoundTrip(uint32_t flags, ZQPAR::Params* params) {
    const std::string plain = Bytes(Write(ZQPAR_SF_BINARY, params));
    const auto chunk = Write(flags, params);
    const ZQPAR::ParamsPtr again = Read(chunk->GetDataPtr(), chunk->GetDataSize());
    if (!again || Bytes(Write(ZQPAR_SF_BINARY, again)) != plain) {
        std::fprintf(stderr, "form %#x\nread:\n%s\nback:\n%s\n", flags, Bytes(Write(0, params)).c_str(),
                     again ? Bytes(Write(0, again)).c_str() : "(null)");
        fuzz::Fail("a tree does not read back as itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    ZQPAR::ParamsPtr params;
    uint32_t flags = 0;
    uint32_t crc = 0;
    const auto read = [&] { ZQPAR_DeserializeFromMemory2(data, size, &flags, params.Out(), &crc); };
    if (!fuzz::Expect(read, {fuzz::kBadFormat, {ZQPAR::kModule, ZQPAR::ErrAlreadyExists}}) || !params)
        return 0;
    for (const uint32_t form : {ZQPAR_SF_BINARY, ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB, 0u})
        CheckRoundTrip(form, params);
    return 0;
}

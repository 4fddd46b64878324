/*
 * Pins the stored form of a section byte for byte: a four-byte marker, then a raw deflate stream
 * of the values' binary form with changed header flags. The test writes a section through a
 * storage, takes the packed bytes out of the file by hand, and rebuilds the same bytes with zlib
 * alone. It ends by reading the section back through a new storage, so writing and reading are
 * both covered.
 */
#include <zlib.h>

#include <random>

#include "std/par/serialize.h"
#include "tests/zaz/prss/fixture.h"
#include "tests/zaz/prss/number.h"

namespace ZQPRSS::test {
namespace {

using Packing = PrssTest;

/// Runs all of `input` through a zlib stream set up by the caller and ends it.
std::string Run(z_stream& stream, std::string input, int (*step)(z_streamp, int), int (*end)(z_streamp)) {
    std::string output;
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    // With Z_FINISH a full buffer makes deflate return Z_OK and inflate Z_BUF_ERROR, and both ask
    // for another round. Z_BUF_ERROR with room left means that the input ended too soon, so the
    // loop stops and the check below fails instead of spinning.
    while (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0)) {
        char buffer[4096];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = step(&stream, Z_FINISH);
        output.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    end(&stream);
    return output;
}

/// Raw deflate at the level and memory level given.
std::string Deflate(const std::string& plain, int level, int memoryLevel) {
    z_stream stream{};
    // Negative window bits ask for a raw stream, without zlib's own header and checksum.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, memoryLevel, Z_DEFAULT_STRATEGY);
    return Run(stream, plain, deflate, deflateEnd);
}

std::string Inflate(const std::string& packed) {
    z_stream stream{};
    // The sign must match that in Deflate, or inflate would look for a zlib header.
    inflateInit2(&stream, -MAX_WBITS);
    return Run(stream, packed, inflate, inflateEnd);
}

/// Words that repeat at many distances between numbers that seldom do, so that every level and memory level of
/// deflate gives other bytes.
std::wstring Words(size_t count) {
    static const wchar_t* const kWords[] = {L"alpha", L"bravo", L"charlie", L"delta",  L"echo", L"foxtrot",
                                            L"golf",  L"hotel", L"india",   L"juliet", L"kilo", L"lima"};
    // The fixed seed repeats the same text on every run, so the comparisons that expect different
    // bytes cannot change by chance.
    std::mt19937 random(7);
    std::wstring text;
    for (size_t i = 0; i < count; ++i)
        text += kWords[random() % std::size(kWords)] + std::to_wstring(random() % 1000) + L' ';
    return text;
}

std::string BinaryForm(ZQPAR::Params* values) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQPAR_SerializeToChunk(ZQPAR_SF_BINARY, values, chunk.Out());
    return {static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()};
}

TEST_F(Packing, ASectionIsItsBinaryFormMarkedAndDeflatedAtLevelNine) {
    // Each word takes at least six characters with its number and blank, so the text has 180,000
    // or more, far beyond deflate's 32 KB window.
    const ParamsPtr values = MakeParams({{L"n", 7}, {L"text", Words(30'000).c_str()}});
    {
        // The scope closes the storage before the file is read behind its back.
        const StoragePtr storage = Open(m_file);
        Transaction transaction(storage, Transaction::ForChange, 0);
        CreateRegion(storage, kNumberSection);
        storage->section_write(ZQPAR::ApplyReplace, values);
        transaction.Commit();
    }

    const std::string file = support::ReadFile(m_dir.Path(kMain));
    ParamsPtr tree;
    ZQPAR_DeserializeFromMemory(file.data(), file.size(), tree.Out());
    const ParamsPtr section =
        ZQPAR::GetParamsValue(ZQPAR::GetParamsValue(ZQPAR::GetParamsValue(tree, L"product"), L"1.0"), L"section");
    auto* data = ZQPAR::ValueAs<ZQPAR::BinaryValue>(ZQPAR::GetValueNoThrow(section, kAttrData));
    ASSERT_TRUE(data);
    const std::string packed(static_cast<const char*>(data->GetValue()), data->GetSize());
    ASSERT_EQ(packed.substr(0, 4), "ZLIB");
    const std::string stream = packed.substr(4);

    // The plain bytes are the values' binary form whose header says: binary, compressed, the smallest result.
    std::string plain = BinaryForm(values);
    ASSERT_EQ(plain.substr(0, 16), "<!--ZQPARBIN -->");
    // The length is given because the bytes hold zeros, at the first of which a plain literal
    // would end.
    const std::string packedFlags("\x01\x00\x06\x00", 4);
    plain.replace(24, 4, packedFlags);
    EXPECT_TRUE(Inflate(stream) == plain);
    EXPECT_TRUE(stream == Deflate(plain, Z_BEST_COMPRESSION, MAX_MEM_LEVEL)) << stream.size() << " bytes";
    // Were these streams equal as well, the match above would say nothing about the level or the
    // memory level.
    for (const auto& [level, memoryLevel] : {std::pair{Z_BEST_SPEED, 8}, {Z_BEST_COMPRESSION, 8}, {6, MAX_MEM_LEVEL}})
        EXPECT_FALSE(stream == Deflate(plain, level, memoryLevel)) << "level " << level << ", memory " << memoryLevel;

    const StoragePtr storage = Open(m_file);
    const Transaction transaction(storage, Transaction::ForReading, 0);
    ASSERT_TRUE(storage->region_load(kNumberSection, false, false));
    EXPECT_TRUE(Same(ReadSection(storage, kNumberSection), values));
}

}  // namespace
}  // namespace ZQPRSS::test

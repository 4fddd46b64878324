#include <zlib.h>

#include "std/base/ids.h"
#include "tests/std/par/fixture.h"

namespace ZQPAR {
namespace {

using namespace std::string_literals;
using BinaryForm = WithParams;

constexpr uint32_t kCompressed = ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB;

std::string Int32(int32_t number) {
    return {reinterpret_cast<const char*>(&number), sizeof number};
}

std::string Header(int32_t size = 28, int32_t version = 1) {
    return "<!--ZQPARBIN -->" + Int32(size) + Int32(version) + Int32(ZQPAR_SF_BINARY);
}

std::string Name(char letter) {
    return Int32(1) + letter + '\0';
}

/// A form whose one entry, "v", is this tagged value.
std::string FormOf(const std::string& value) {
    return Header() + Int32(1) + Name('v') + value;
}

uint32_t CrcOf(std::string_view bytes) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

TEST_F(BinaryForm, HasKnownDigests) {
    const ParamsPtr params = MakeParams({{L"abc", L"x"}});
    ZQSTD::Md5Digest digest;
    ZQPAR_CalcMd5(params, digest.data());

    EXPECT_EQ(Save(params).size(), 49U);
    EXPECT_EQ(ZQPAR_CalcCrc(params), 0xF0141111);
    EXPECT_EQ(ZQSTD::Bin2Hex(digest.data(), digest.size()), "D9B4E8D3C20523258C5CED91990646A1");
    EXPECT_EQ(ZQSTD::ToShortId(digest), "PJBwJBS1ZK2ZSrUaPQWHX2");
}

TEST_F(BinaryForm, IsExactToTheByte) {
    const std::wstring loneSurrogates = {0xDC00, 0xD800};
    const std::pair<ValuePtr, std::string> cases[] = {
        {MakeStringValue(L"я😀"), "\x02" + Int32(3) + "\x4F\x04\x3D\xD8\x00\xDE"s},
        {MakeStringValue(loneSurrogates), "\x02" + Int32(2) + "\x00\xDC\x00\xD8"s},
        {MakeStringValue(L""), "\x02" + Int32(0)},
        {MakeBoolValue(true), "\x03\x01"},
        {MakeIntValue(-2), "\x04\xFE\xFF\xFF\xFF"},
        {MakeValue(CreateLongValue, 0x0102030405060708), "\x05\x08\x07\x06\x05\x04\x03\x02\x01"},
        {MakeValue(CreateDateTimeValue, -1), "\x06" + std::string(8, '\xFF')},
        {MakeValue(CreateDateValue, "\xFFz"), "\x07" + Int32(2) + "\xFFz"},
        {Binary("\0z"s), "\x08" + Int32(2) + "\0z"s},
        {Binary(""), "\x08" + Int32(0)},
        {MakeValue(CreateFloatValue, 1.5F), "\x09\x00\x00\xC0\x3F"s},
        {MakeValue(CreateDoubleValue, -0.25), "\x0A\x00\x00\x00\x00\x00\x00\xD0\xBF"s},
        {NullContainer(), "\x0B" + Int32(-1)},
        {MakeParamsValue(MakeParams({{L"b", false}})), "\x0B" + Int32(1) + Name('b') + "\x03\x00"s},
        {Array({nullptr, MakeBoolValue(true)}), "\x0C" + Int32(2) + "\x00\x03\x01"s},
    };
    for (const auto& [value, bytes] : cases) {
        const ParamsPtr params = MakeParams({{L"v", value}});
        EXPECT_EQ(Save(params), FormOf(bytes));
        EXPECT_TRUE(Same(Load(FormOf(bytes)), params));
    }
    EXPECT_EQ(Save(nullptr), Header() + Int32(-1));
    EXPECT_FALSE(Load(Save(nullptr)));
    EXPECT_TRUE(Same(Load(Save(MakeParams(), kCompressed)), MakeParams()));
}

TEST_F(BinaryForm, ReadsWhatOnlyOtherWritersProduce) {
    EXPECT_TRUE(GetBoolValue(Load(FormOf("\x03\x02")), L"v"));
    EXPECT_TRUE(Same(Load(FormOf("\x06" + Int32(5) + Int32(1))), MakeParams({{L"v", -1, Value::DATE_TIME_T}})));

    const std::string bytes = Header(0, 7) + Int32(0);
    CMemoryReadStream input(bytes.data(), bytes.size());
    ser_format_t format;
    ParamsPtr params;
    EXPECT_EQ(ZQPAR_DeserializeFromStream(&input, 0, &format, params.Out(), nullptr, nullptr, 0), 0U);
    EXPECT_EQ(format.version, 7);
}

void ExpectRoundTrip(Params* params, uint32_t flags) {
    CMemoryWriteStream output(flags & ZQPAR_SF_WIPE);
    const ser_format_t format{.flags = flags};
    uint32_t writtenCrc = 0;
    ZQPAR_SerializeToStream(&output, &format, params, &writtenCrc, 0);
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    output.GetChunk(chunk.Out());
    std::string stored(static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize());
    const std::string plain = flags & ZQPAR_SF_ZLIB ? Decompress(stored) : stored;
    EXPECT_EQ(writtenCrc, CrcOf(plain));

    stored += "tail";
    ParamsPtr loaded;
    uint32_t readFlags = 0;
    uint32_t readCrc = 0;
    EXPECT_EQ(ZQPAR_DeserializeFromMemory2(stored.data(), stored.size(), &readFlags, loaded.Out(), &readCrc),
              plain.size());
    EXPECT_EQ(readFlags, flags);
    EXPECT_EQ(readCrc, writtenCrc);
    EXPECT_TRUE(Same(loaded, params));
}

TEST_F(BinaryForm, RoundTripsWhereverTheBufferEnds) {
    // The filler comes first and pushes the other entries over the 64 KiB edge, so that it cuts into each of them.
    const std::string noise = Noise(0x10000);
    const ParamsPtr params = EveryType();
    const size_t others = Save(params).size() + 11;
    for (size_t shift = 0; shift < others; shift += 3) {
        SCOPED_TRACE(shift);
        params->ReplaceValue(L"0", Binary(std::string_view(noise).substr(others - shift)));
        ExpectRoundTrip(params, ZQPAR_SF_BINARY);
        ExpectRoundTrip(params, kCompressed);
    }
}

TEST_F(BinaryForm, RoundTripsValuesOfManyBuffers) {
    const ParamsPtr params = MakeParams({{L"bytes", Binary(Noise(300'000))},
                                         {L"date", std::string(140'000, 'd').c_str()},
                                         {L"text", (L'x' + std::wstring(70'000, L'😀')).c_str()}});
    for (const uint32_t flags : {ZQPAR_SF_BINARY, kCompressed, kCompressed | ZQPAR_SF_ZLIB_BEST | ZQPAR_SF_WIPE})
        ExpectRoundTrip(params, flags);

    const std::string stored = Save(params);
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(stored.substr(0, stored.size() - 1)));
}

TEST_F(BinaryForm, RefusesDamagedData) {
    const std::string cases[] = {
        FormOf("\x00"s),
        FormOf("\x01"),
        FormOf("\x0D"),
        FormOf("\x02" + Int32(-1)),
        FormOf("\x07" + Int32(0x2000001)),
        FormOf("\x08" + Int32(-1)),
        FormOf("\x0C" + Int32(-1)),
        Header() + Int32(-2),
        Header() + Int32(1) + Int32(0) + "\x03\x01",
        Header() + Int32(1) + Name('\0') + "\x03\x01",
        "ZLIB\xFF not a deflate stream",
    };
    for (const std::string& bytes : cases)
        EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(bytes)) << &bytes - cases;
    EXPECT_ERROR(ErrAlreadyExists, Load(Header() + Int32(2) + Name('a') + "\x03\x01" + Name('a') + "\x03\x01"));
}

TEST_F(BinaryForm, SurvivesEveryCutAndEveryFlippedByte) {
    const std::string plain = Save(EveryType());
    for (size_t size = 1; size < plain.size(); ++size) {
        EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(plain.substr(0, size))) << size;
        EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Compress(plain.substr(0, size)))) << size;
    }
    for (const std::string& stored : {plain, Compress(plain)}) {
        for (size_t at = 0; at < stored.size(); ++at) {
            std::string flipped = stored;
            flipped[at] = static_cast<char>(~flipped[at]);
            for (const std::string& damaged : {flipped, stored.substr(0, at + 1)}) {
                const int code = support::CodeOf([&] { Save(Load(damaged)); });
                EXPECT_TRUE(code == 0 || code == ZQSTD::ErrBadFormat || code == ErrAlreadyExists) << at;
            }
        }
    }
}

TEST_F(BinaryForm, WriterAndReaderShareTheirLimits) {
    const std::string deepest = Save(Nested(1000));
    EXPECT_TRUE(Same(Load(deepest), Nested(1000)));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Save(Nested(1001)));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(FormOf("\x0B" + deepest.substr(Header().size()))));

    std::string arrays;
    for (int i = 0; i < 200'000; ++i)
        arrays += "\x0C" + Int32(1);
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Compress(FormOf(arrays + '\0'))));

    // Values longer than the form holds. NOLINTBEGIN(bugprone-string-constructor)
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Save(MakeParams({{L"v", std::wstring(0x800001, L'😀').c_str()}})));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Save(MakeParams({{L"v", std::string(0x2000001, 'd').c_str()}})));
    // NOLINTEND(bugprone-string-constructor)
}

TEST_F(BinaryForm, MeasuresAndCountsWithoutKeeping) {
    CSizeStream size;
    ser_format_t format;
    int containers = 0;
    int values = 0;
    ZQPAR_SerializeToStream2(&size, &format, EveryType(), nullptr, kDefaultBufferSize, &containers, &values);
    EXPECT_EQ(size.GetSize(), Save(EveryType()).size());
    EXPECT_EQ(containers, 2);
    EXPECT_EQ(values, 11);

    EXPECT_ERROR(ZQSTD::ErrBadParameter, ZQPAR_SerializeToStream(nullptr, &format, nullptr, nullptr, 0));
    format.version = 2;
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, ZQPAR_SerializeToStream(&size, &format, nullptr, nullptr, 0));
}

TEST_F(BinaryForm, SharesEqualStringsOnRequest) {
    const ParamsPtr written = MakeParams({{L"a", L"same"}, {L"b", L"same"}, {L"c", L"other"}});
    const std::string bytes = Save(written);
    for (const uint32_t options : {0U, ZQPAR_DF_POOL_STRINGS}) {
        CMemoryReadStream input(bytes.data(), bytes.size());
        ser_format_t format;
        ParamsPtr params;
        ZQPAR_DeserializeFromStream(&input, options, &format, params.Out(), nullptr, nullptr, 0);
        EXPECT_TRUE(Same(params, written));
        EXPECT_EQ(GetValueNoThrow(params, L"a") == GetValueNoThrow(params, L"b"), options != 0);
    }
}

TEST_F(BinaryForm, EmptyBlockIsNoContainer) {
    ParamsPtr params;
    uint32_t flags = 0;
    uint32_t crc = 1;
    EXPECT_EQ(ZQPAR_DeserializeFromMemory2("", 0, &flags, params.Out(), &crc), 0U);
    EXPECT_FALSE(params);
    EXPECT_EQ(crc, 0U);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, Load(""));
}

TEST(MemoryWriteStream, GoesOnAfterHandingOutItsChunk) {
    CMemoryWriteStream stream;
    std::string written;
    for (const size_t size : {0, 5, 0x4000, 1}) {
        stream.Write(Noise(size).data(), size);
        written += Noise(size);
        ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
        stream.GetChunk(chunk.Out());
        EXPECT_EQ(std::string(static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()), written);
    }
}

}  // namespace
}  // namespace ZQPAR

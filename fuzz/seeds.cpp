// Writes a first corpus for each target into the folder given, from the product's own writers, so that the seeds
// follow the forms as they are built.

#include <filesystem>
#include <fstream>

#include "fuzz/fuzz.h"
#include "std/memory/chunk.h"
#include "std/par/access.h"
#include "std/par/serialize.h"
#include "zaz/prss/storage.h"
#include "zaz/prss/storage_image.h"

namespace {

using namespace ZQPAR;
using namespace std::string_view_literals;

std::filesystem::path g_root;

// Writes one seed to g_root/target/name, making the target's folder on first use and replacing a
// file of that name. A plain literal passed as `bytes` ends at its first NUL, so a seed that must
// hold NULs needs the sv suffix.
void Seed(const char* target, const char* name, std::string_view bytes) {
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Save(uint32_t flags, Params* params) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQPAR_SerializeToChunk(flags, params, chunk.Out());
    return {static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()};
}

// Builds the tree that the params seeds and the storage image share, one key for each kind of
// value. Key "a" mixes a Cyrillic letter with the characters that XML has to escape, and "j" nests
// a params value that is null.
ParamsPtr EveryType() {
    auto array = MakeArrayValue(2);
    array->SetAt(1, MakeIntValue(7));
    // The array is four bytes long with its closing NUL, hence the explicit 3 where it is used.
    const char binary[] = "\x01\xAB\xFF";
    return MakeParams({{L"a", L"\x44f<&>\"'"},
                       {L"b", true},
                       {L"c", -2},
                       {L"d", int64_t{0x0102030405060708}},
                       {L"e", 1'593'604'800, Value::DATE_TIME_T},
                       {L"f", "2020-07-01"},
                       {L"g", MakeValue(CreateBinaryValue, {binary, 3})},
                       {L"h", 1.5F},
                       {L"i", -0.25},
                       {L"j", MakeParams({{L"k", MakeParamsValue(nullptr)}})},
                       {L"l", ValuePtr(array)}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    // Must be set before the first Seed, which builds its paths on it.
    g_root = argv[1];
    fuzz::StartRuntime();

    const ParamsPtr tree = EveryType();
    Seed("params", "binary", Save(ZQPAR_SF_BINARY, tree));
    Seed("params", "zlib", Save(ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB, tree));
    Seed("params", "xml", Save(0, tree));

    // The shared tree sits under kAttrData, the key that ReadAll in storage_file.cpp looks up in
    // each section.
    const ParamsPtr root = MakeParams(
        {{L"product", MakeParams({{L"1.0", MakeParams({{L"section", MakeParams({{ZQPRSS::kAttrData, tree}})}})}})}});
    const ZQPRSS::Image image = ZQPRSS::MakeImage(root);
    std::string file(static_cast<const char*>(image.bytes->GetDataPtr()), image.bytes->GetDataSize());
    // The CRC goes straight after the image, in the byte order of the machine.
    file.append(reinterpret_cast<const char*>(&image.crc), sizeof image.crc);
    Seed("storage_file", "image", file);

    Seed("line_reader", "utf8",
         "\xEF\xBB\xBF"
         "one\r\ntwo\rthree\n\nfour");
    Seed("line_reader", "utf16", "\xFF\xFEo\0n\0e\0\r\0\n\0t\0"sv);
    Seed("connection_string", "parts",
         "host,1433\0db\0us\"er\0p;a ss\0Provider=MSOLEDBSQL.1;Server={a}}b};PWD = 'x''y';Encrypt=yes;uid=u"sv);
    // The literal is split after the byte order mark because the C of CREATE is a hex digit and
    // would be taken into the \xBF escape.
    Seed("script", "batches",
         "\xEF\xBB\xBF"
         "CREATE TABLE t ()\nGO\n\tSELECT 'GO', 1 GO\r\nGOGO GO\0\0");
    // After the markup come a control character, U+FFFE, which XML forbids, a four-byte character,
    // a stray 0xFF and an encoded surrogate.
    Seed("xml_text", "mixed", "a<b & \"c\" 'd' \x01\t\xC3\xA9\xEF\xBF\xBE\xF0\x9F\x98\x80\xFF\xED\xA0\x80");
    Seed("location", "typed", "|ss_type=\"SS_SETTINGS\"; ss_relpath=\"a/b\", ss_product=1093|ss_version=\"1.0\"");
    Seed("location", "plain", "/var/opt/settings.dat");
    Seed("fixids", "marks", "\x01SELECT $t.c, 'it''s $no' FROM $s.t WHERE x = $$nvarchar(30) AND y = $$int");
    Seed("format", "all", "\x1B%s %ls %hs %d %u %x %lld %I64u %zu %p %c %f %-10.3f %% %5d\n  folded");
    Seed("protected_blob", "legacy", "\0HOST\1\0\0\0\2\0\0\0ab\2\0\0\0cd\2\0\0\0ef"sv);
    // Byte 2 picks the RSA way of version 1. The length 0x17 is 23, exactly the text that follows,
    // and the seed ends where the MAC would begin.
    Seed("protected_blob", "version1", "\2\x17\0\0\0cipher_type=AES-256-CBC"sv);
    return 0;
}

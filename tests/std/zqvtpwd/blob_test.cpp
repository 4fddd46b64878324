/*
 * Builds protected blobs of the legacy and the version 1 layout, stores the private keys they
 * need, and checks what ZQVTPWD_UnprotectData makes of them whole, cut or altered. A blob and its
 * key belong together: Legacy() and Version1() store the key item while they build the blob, and
 * the item stored last is the one that Open() meets. Open() returns result and text as one Opened
 * value, and checks on the way that the output pointer fits the result and that OpenSSL's error
 * queue is empty.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <thread>

#include "std/base/ids.h"
#include "std/err/codes.h"
#include "std/memory/chunk.h"
#include "std/zqvtpwd/plain_buffer.h"
#include "std/zqvtpwd/rc5.h"
#include "tests/support/protected_data.h"
#include "tests/support/trace_capture.h"

using namespace ZQVTPWD;
using namespace std::string_literals;
using support::InitStringFor;
using support::KeyList;
using support::PrivateKey;
using support::SizedField;

namespace {

constexpr const char* kPlain = "a secret that spans several blocks";
constexpr Result kCriticalFault = ZQSTD::ErrCriticalFault;

// Where the three sized fields begin.
constexpr size_t kLegacyHead = 8;
// The 16-byte MD5 of the init string lies at 6 to 21 and 32 more bytes follow it: 6 + 16 + 32 =
// 54.
constexpr size_t kVersion1Head = 54;

struct Opened {
    Result result;
    std::string plain = {};
    bool operator==(const Opened&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Opened. The
// result is in hex: 31 shows as 1f.
void PrintTo(const Opened& opened, std::ostream* out) {
    *out << std::hex << opened.result << " '" << opened.plain << "'";
}

Opened Open(std::string_view blob) {
    // A block of the exact size, so that the sanitizer sees any read past the end.
    const std::vector<char> bytes(blob.begin(), blob.end());
    PlainBuffer plain;
    const Result result = ZQVTPWD_UnprotectData(bytes.data(), bytes.size(), &plain.data, &plain.size);
    // Holds for an empty plain text too: success then gives a non-null pointer.
    EXPECT_EQ(plain.data != nullptr, result == ZQVTPWD_OK);
    EXPECT_EQ(ERR_peek_error(), 0U) << "would be taken for a TLS error by the next database client";
    return {result, std::string(AsText(plain.Bytes()))};
}

enum Field { kKeyMaterial, kIv, kCipherText };

/// `blob` with one field cut to `size` bytes and its length mended.
std::string CutField(const std::string& blob, Field field, size_t size) {
    size_t start = blob[0] ? kLegacyHead : kVersion1Head;
    // Only the first of the four length bytes is read, so the fields passed over or cut must be
    // shorter than 256 bytes; without the cast a length of 128 could turn negative. `start` is
    // captured by reference, so the loop moves from field to field.
    const auto end = [&] { return start + 4 + static_cast<uint8_t>(blob[start]); };
    for (int i = 0; i < field; ++i)
        start = end();
    return blob.substr(0, start) + SizedField(blob.substr(start + 4, size)) + blob.substr(end());
}

std::string Flip(std::string blob, size_t at) {
    blob[at] ^= 1;
    return blob;
}

class Blobs : public testing::Test {
protected:
    void StoreKeys(const std::string& item) { m_store.Put(support::kHostKeyItem, item); }

    std::string Legacy() {
        StoreKeys(PrivateKey("RSA"));
        return support::LegacyBlob(PrivateKey("RSA"), kPlain);
    }

    std::string Version1(const std::string& keyKind, const std::string& cipher, const std::string& plain = kPlain) {
        // The first entry is a decoy: a look-up that took it instead of the one matching the blob
        // would end in ZQVTPWD_E_PRIVATEKEY.
        StoreKeys(KeyList({{InitStringFor("another"), "no key"}, {InitStringFor(cipher), PrivateKey(keyKind)}}));
        return support::Version1Blob(PrivateKey(keyKind), cipher, plain);
    }

    support::FreshProfile m_profile;
    support::ProtectedStore m_store{support::ProtectedStore::Way::Flags};
};

TEST(Rc5, MatchesThePublishedVectors) {
    // The first block of the key stream is the encrypted IV.
    const auto encrypt = [](ByteView key, ByteView block) { return Rc5(key).ApplyOfb(block, SecretBytes(8)); };
    // The eight bytes that the lambda adds are zero, so XOR leaves the key stream bare and the
    // result is `block` encrypted once.
    const SecretBytes first = encrypt(SecretBytes(16), SecretBytes(8));
    EXPECT_EQ(ZQSTD::Bin2Hex(first.data(), first.size()), "21A5DBEE154B8F6D");

    const auto key = ZQSTD::Hex2Bin(L"915F4619BE41B2516355A50110A9CE91", 32);
    const SecretBytes second = encrypt(AsBytes(key->GetDataPtr(), key->GetDataSize()), first);
    EXPECT_EQ(ZQSTD::Bin2Hex(second.data(), second.size()), "F7C013AC5B2B8952");
}

TEST_F(Blobs, LegacyOnesOpenWithTheKeyOfTheirKind) {
    const struct {
        std::string tag, itemPrefix, sessionKey, plain;
    } cases[] = {
        {"HOST", "LOC", "0123456789abcdef", kPlain},
        {"GLOB", "GLB", "short", kPlain},
        {"SRVR", "SRVR", std::string(113, 'k') + "long", kPlain},
        {"TQWX", "TQ", "0123456789abcdef", ""},
    };
    // Items stored for earlier cases stay, so the 31 before each Put() also shows that a blob does
    // not take the key of another kind. The session keys have 16, 5, 117 and 16 characters.
    for (const auto& [tag, itemPrefix, sessionKey, plain] : cases) {
        const std::string blob = support::LegacyBlob(PrivateKey("RSA"), plain, tag, sessionKey);
        EXPECT_EQ(Open(blob), Opened{31}) << tag;
        m_store.Put(itemPrefix + "-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445", PrivateKey("RSA"));
        EXPECT_EQ(Open(blob), (Opened{0, plain})) << tag;
    }
    // The key for HOST was stored in the loop, so the empty session key is what fails here.
    EXPECT_EQ(Open(support::LegacyBlob(PrivateKey("RSA"), kPlain, "HOST", "")).result, ZQVTPWD_E_DECRYPT_LEGACY);
}

TEST_F(Blobs, Version1OnesOpenWithEveryKeyTypeAndCipher) {
    const struct {
        std::string key, cipher, plain;
    } cases[] = {
        {"RSA", "AES-256-CBC", kPlain},   {"RSA", "AES-256-GCM", kPlain},
        {"RSA", "RC5-OFB", kPlain},       {"RSA", "BF-CBC", kPlain},
        {"P-256", "AES-256-GCM", ""},     {"P-256", "RC4", kPlain},
        {"P-384", "AES-128-CBC", kPlain}, {"brainpool-512", "AES-256-CBC", kPlain},
    };
    for (const auto& [key, cipher, plain] : cases)
        EXPECT_EQ(Open(Version1(key, cipher, plain)), (Opened{0, plain})) << key << ' ' << cipher;
}

TEST_F(Blobs, EachFaultOfALegacyOneHasItsCode) {
    const std::string blob = Legacy();
    const support::TraceCapture trace(4);
    // The 0xFF length claims 4294967295 bytes with none behind it. A flip of byte 4, just behind
    // the four-letter tag, leaves the layout intact and is found by the checksum.
    const std::pair<std::string, Result> cases[] = {
        {"", ZQVTPWD_E_INVALIDARG},
        {"HOST", ZQVTPWD_E_FORMAT},
        {Flip(blob, 0), ZQVTPWD_E_FORMAT},
        {blob + "x", ZQVTPWD_E_FORMAT},
        {blob.substr(0, kLegacyHead) + "\xFF\xFF\xFF\xFF", ZQVTPWD_E_FORMAT},
        {CutField(blob, kIv, 7), ZQVTPWD_E_FORMAT},
        {CutField(blob, kKeyMaterial, 0), ZQVTPWD_E_DECRYPT_LEGACY},
        {Flip(blob, 4), ZQVTPWD_E_INTEGRITY},
    };
    for (const auto& [faulty, result] : cases)
        EXPECT_EQ(Open(faulty).result, result) << testing::PrintToString(faulty);
    EXPECT_EQ(trace.Count("Bad incoming args"), 1U);
    EXPECT_EQ(trace.Count("ZQVTPWD::Decrypt: checksums do not match actual '"), 1U);
    EXPECT_EQ(trace.Count("Decrypt data, result:"), std::size(cases));
}

TEST_F(Blobs, EachFaultOfAVersion1OneHasItsCode) {
    const std::string blob = Version1("RSA", "AES-256-CBC");
    // The s suffix keeps the zero bytes, at which a plain literal would end. Byte 6 starts the MD5
    // that names the key, hence no key is found after a flip; 17 bytes of cipher text are one more
    // than an AES block, which CBC cannot decrypt.
    const std::pair<std::string, Result> cases[] = {
        {"\0"s, ZQVTPWD_E_INVALIDARG},
        {"\0\1"s, ZQVTPWD_E_INVALIDARG},
        {"\0\2"s + blob.substr(2), ZQVTPWD_E_INVALIDARG},
        {Flip(blob, 2), ZQVTPWD_E_INVALIDARG},
        {blob.substr(0, 40), ZQVTPWD_E_FORMAT},
        {blob + "x", ZQVTPWD_E_FORMAT},
        {CutField(blob, kIv, 15), ZQVTPWD_E_FORMAT},
        {Flip(blob, 6), ZQVTPWD_E_NOKEY},
        {CutField(blob, kKeyMaterial, 0), kCriticalFault},
        {CutField(blob, kKeyMaterial, 1), kCriticalFault},
        {CutField(blob, kCipherText, 17), ZQVTPWD_E_DECRYPT_V1},
        {Flip(blob, kVersion1Head - 1), ZQVTPWD_E_INTEGRITY},
    };
    for (const auto& [faulty, result] : cases)
        EXPECT_EQ(Open(faulty).result, result) << testing::PrintToString(faulty);
}

TEST_F(Blobs, RefuseForeignPointsAndUnknownCurveSizes) {
    const support::TraceCapture trace(1);
    const std::string blob = Version1("P-256", "AES-256-GCM");
    // Offset 54 + 4 = 58 is the first byte of the key material; a lone zero there encodes the
    // point at infinity. It decodes without error, so the check of the key has to refuse it.
    const std::string infinity = CutField(blob, kKeyMaterial, 1).replace(kVersion1Head + 4, 1, 1, '\0');
    EXPECT_EQ(Open(Flip(blob, kVersion1Head + 10)).result, kCriticalFault);
    EXPECT_TRUE(trace.Contains("EC_POINT_oct2point failed"));
    EXPECT_EQ(Open(infinity).result, kCriticalFault);
    EXPECT_TRUE(trace.Contains("EC_KEY_check_key failed"));
    // Comes last because it replaces the stored P-256 key that the blobs above need.
    EXPECT_EQ(Open(Version1("P-521", "AES-256-GCM")).result, kCriticalFault);
    EXPECT_TRUE(trace.Contains("ECDH_compute_key failed"));
}

TEST_F(Blobs, NoCutOrFlippedOneOpens) {
    const auto damage = [](const std::string& blob) {
        for (size_t i = 0; i < blob.size(); ++i) {
            EXPECT_NE(Open(blob.substr(0, i)).result, ZQVTPWD_OK) << i;
            EXPECT_NE(Open(Flip(blob, i)).result, ZQVTPWD_OK) << i;
        }
    };
    // Each blob is damaged before the next is built, since Version1() replaces the key item;
    // otherwise the legacy blob would fail for want of its key, whatever the damage.
    damage(Legacy());
    damage(Version1("P-256", "AES-256-GCM"));
}

TEST_F(Blobs, TheKeyItemDecidesWhetherThereIsAKey) {
    const std::string blob = Version1("RSA", "RC4");
    const std::string name = InitStringFor("RC4");
    // The first entry of a name counts: "shadowed" is no key, yet the list opens the blob. An
    // empty first entry hides a good second one in the same way.
    const std::string list = KeyList({{name, PrivateKey("RSA")}, {name, "shadowed"}});
    // A bare private key, as legacy blobs use it, has no name to match and so gives
    // ZQVTPWD_E_NOKEY even when it is the right one.
    const std::pair<std::string, Result> cases[] = {
        {list, ZQVTPWD_OK},
        {list.substr(0, list.size() - 1), ZQVTPWD_E_NOKEY},
        {"\xFF\x02" + list.substr(2), ZQVTPWD_E_NOKEY},
        {"", ZQVTPWD_E_NOKEY},
        {PrivateKey("RSA"), ZQVTPWD_E_NOKEY},
        {KeyList({{name, ""}, {name, PrivateKey("RSA")}}), ZQVTPWD_E_NOKEY},
        {KeyList({{name, "no key"}}), ZQVTPWD_E_PRIVATEKEY},
        {KeyList({{name, PrivateKey("Ed25519")}}), ZQVTPWD_E_PRIVATEKEY},
        {PrivateKey("RSA").substr(0, 100), ZQVTPWD_E_KEYREAD},
        {PrivateKey("P-256"), ZQVTPWD_E_KEYREAD},
        {"\x31\x00\x00"s, ZQVTPWD_E_FORMAT},
        {"\x30", ZQSTD::ErrAssertionFailed},
    };
    for (const auto& test : cases) {
        StoreKeys(test.first);
        EXPECT_EQ(Open(blob).result, test.second) << "case " << &test - cases;
    }
}

TEST_F(Blobs, TheInitStringNamesExactlyOneKnownCipher) {
    std::string blob = Version1("RSA", "RC5-OFB");
    const std::pair<std::string, Result> cases[] = {
        {"alg:cipher_type=none,cipher_type=rc5-ofb;alg:ignored", ZQVTPWD_OK},
        {"key:cipher_type=RC5-OFB", ZQVTPWD_E_INVALIDARG},
        {"alg:cipher_type", ZQVTPWD_E_INVALIDARG},
        {"alg:cipher_type=none", ZQVTPWD_E_INVALIDARG},
        {"alg:cipher_type=RC5-OFB,rounds", ZQVTPWD_E_INVALIDARG},
        {"alg:cipher_type=AES-256-XTS", kCriticalFault},
    };
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& test : cases)
        keys.emplace_back(test.first, PrivateKey("RSA"));
    // Each init string has a good key here, so the differences between the results come from the
    // string alone.
    StoreKeys(KeyList(keys));

    const support::TraceCapture trace(4);
    for (const auto& [initString, result] : cases) {
        // Points the blob at another entry of the list. The first case still opens, so the
        // checksum does not cover these 16 bytes.
        blob.replace(6, 16, AsText(ZQSTD::ComputeMd5(initString.data(), initString.size())));
        EXPECT_EQ(Open(blob).result, result) << initString;
    }
    EXPECT_EQ(trace.Count("chipher param 'cipher_type' not found"), 1U);
    EXPECT_TRUE(trace.Contains("symmetric cipher key length > symmetric key"));
}

TEST_F(Blobs, OpenOnSeveralThreadsAtOnce) {
    const std::string blob = Version1("P-256", "AES-256-GCM");
    // Declared after `blob`, so the threads are joined before the string they read is destroyed.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_EQ(Open(blob), (Opened{0, kPlain})); });
}

}  // namespace

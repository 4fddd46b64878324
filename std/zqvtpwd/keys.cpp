#include "std/zqvtpwd/keys.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "platform/field_reader.h"
#include "platform/libcrypto.h"
#include "std/err/catch.h"
#include "std/zqvtpwd/result.h"
#include "std/zqvtpwd/storage.h"

namespace ZQVTPWD {

namespace {

constexpr key_pair_names_t kKeyKinds[] = {
    {"HOST", "LOC-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445", "LOC-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445"},
    {"GLOB", "GLB-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445", "GLB-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445"},
    {"SRVR", "SRVR-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445", "SRVR-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445"},
    {"TQWX", "TQ-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445", "TQ-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445"},
};

constexpr std::pair<std::string_view, int> kKeyTypes[] = {
    {"rsa", EVP_PKEY_RSA},
    {"dsa", EVP_PKEY_DSA},
    {"dh", EVP_PKEY_DH},
    {"ec", EVP_PKEY_EC},
};

// How a key item begins. A bare key is a DER sequence; a list's mark is followed by its version.
constexpr uint8_t kBareKeyMark = 0x30;
constexpr uint8_t kKeyListMark = 0xFF;
constexpr uint8_t kKeyListVersion = 1;

SecretBytes Pkcs1ToPkcs8(ByteView pkcs1) {
    const platform::KeyPtr key = platform::ReadPrivateKey(pkcs1);
    ZQVTPWD_CHECK_OPENSSL(key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA, ZQVTPWD_E_KEYREAD);

    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, platform::FreeWith<PKCS8_PRIV_KEY_INFO_free>> info(
        EVP_PKEY2PKCS8(key.get()));
    ZQVTPWD_CHECK_OPENSSL(info, ZQVTPWD_E_PRIVATEKEY);
    const int size = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    ZQVTPWD_CHECK_OPENSSL(size > 0, ZQVTPWD_E_NOOBJECT);

    SecretBytes pkcs8(size);
    uint8_t* next = pkcs8.data();
    ZQVTPWD_CHECK_OPENSSL(i2d_PKCS8_PRIV_KEY_INFO(info.get(), &next) == size, ZQVTPWD_E_PRIVATEKEY);
    return pkcs8;
}

// A list that is cut short counts as empty.
std::vector<KeyRecord> ParseKeyList(ByteView records) {
    std::vector<KeyRecord> keys;
    for (platform::FieldReader reader(records); !reader.EndedExactly();) {
        const ByteView initString = reader.SizedField();
        const ByteView key = reader.SizedField();
        if (reader.Failed())
            return {};
        keys.push_back({std::string(AsText(initString)), SecretBytes(key.begin(), key.end())});
    }
    return keys;
}

std::vector<KeyRecord> ParseKeyItem(ByteView keyData) {
    if (keyData.empty())
        return {};
    ZQSTD_ASSERT_TEXT(keyData.size() > 2, "!keyData.empty() && keyData.size() > 2");

    if (keyData[0] == kBareKeyMark)
        return {{kDefaultInitString, Pkcs1ToPkcs8(keyData)}};
    if (keyData[0] != kKeyListMark)
        ZQVTPWD_THROW(ZQVTPWD_E_FORMAT);
    if (keyData[1] != kKeyListVersion)
        return {};
    return ParseKeyList(keyData.subspan(2));
}

}  // namespace

const key_pair_names_t* FindKeyKind(std::string_view kindTag) {
    for (const key_pair_names_t& kind : kKeyKinds) {
        if (kind.kindTag == kindTag)
            return &kind;
    }
    return nullptr;
}

int GetKeyType(std::string_view name) {
    for (const auto& [typeName, type] : kKeyTypes) {
        if (typeName == name)
            return type;
    }
    return EVP_PKEY_NONE;
}

Result AcquireKeys(const char* itemName, std::vector<KeyRecord>& keys) try {
    if (!itemName || !*itemName)
        return ZQVTPWD_E_INVALIDARG;

    PlainBuffer item;
    const Result result = GetData(itemName, &item.data, &item.size);
    if (result == ZQVTPWD_OK)
        keys = ParseKeyItem(item.Bytes());
    return result;
} catch (...) {
    return ResultOf(ZQERR_TRACE_CAUGHT(L""));
}

Result FindKey(ByteView keyId, KeyRecord& found) {
    found = {};
    const key_pair_names_t* kind =
        keyId.size() == kKeyIdSize ? FindKeyKind(AsText(keyId.first(kKindTagSize))) : nullptr;
    if (!kind)
        return ZQVTPWD_E_INVALIDARG;

    std::vector<KeyRecord> keys;
    if (const Result result = AcquireKeys(kind->privateItem, keys); result != ZQVTPWD_OK)
        return result;

    const auto match = std::find_if(keys.begin(), keys.end(), [keyId](const KeyRecord& record) {
        return AsText(Md5OfString(record.initString.c_str())) == AsText(keyId.subspan(kKindTagSize));
    });
    if (match == keys.end() || match->key.empty())
        return ZQVTPWD_E_NOKEY;
    found = std::move(*match);
    return ZQVTPWD_OK;
}

ZQSTD::Md5Digest Md5OfString(const char* text) {
    return ZQSTD::ComputeMd5(text, std::strlen(text));
}

}  // namespace ZQVTPWD

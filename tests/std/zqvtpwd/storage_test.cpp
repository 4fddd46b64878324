/*
 * Reads items through GetData under two ways of protecting them, key containers (OldWay) and a key
 * file (FlagWay), and checks the result for good, malformed and missing values and keys. Put()
 * stores a text in protected form, while PutRaw() stores the bytes as they are, which is how
 * malformed values get in. Each fixture creates its profile before its store and destroys it
 * after.
 */
#include "std/zqvtpwd/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/key_container.h"
#include "std/base/scope_exit.h"
#include "std/conf/product_mode.h"
#include "std/startup/suffix.h"
#include "tests/support/protected_data.h"
#include "tests/support/trace_capture.h"

using namespace ZQVTPWD;
using support::kHostKeyItem;
using support::ProtectedStore;
using support::SizedField;

namespace {

constexpr const char* kPlain = "an item of more than one block";
constexpr Result kGeneralFailure = 31;

Result ResultOfReading(const char* item) {
    PlainBuffer plain;
    return GetData(item, &plain.data, &plain.size);
}

std::string Read(const char* item) {
    PlainBuffer plain;
    // Matters for empty items: the text alone would not tell an empty item from a failed read.
    EXPECT_EQ(GetData(item, &plain.data, &plain.size), ZQVTPWD_OK);
    return std::string(AsText(plain.Bytes()));
}

class OldWay : public testing::Test {
protected:
    support::FreshProfile m_profile;
    ProtectedStore m_store{ProtectedStore::Way::Containers};
};

class FlagWay : public testing::Test {
protected:
    support::FreshProfile m_profile;
    ProtectedStore m_store{ProtectedStore::Way::Flags};
};

TEST_F(OldWay, EndsWithAFileModeOrACluster) {
    EXPECT_TRUE(ZQVTPWD_GetUseOldWay());
    ZQSTD::SetLlSuffix(ZQSTD::kMsFocSuffix);
    EXPECT_FALSE(ZQVTPWD_GetUseOldWay());
    // Takes the suffix away again, so that the file mode alone accounts for the next result.
    ZQSTD::SetLlSuffix(L"");
    ZQSTD_SetGfhMode(ZQSTD::GfhMode_FilesNoDbLimits);
    EXPECT_FALSE(ZQVTPWD_GetUseOldWay());
}

TEST_F(OldWay, OpensEveryAlgorithmOfAContainer) {
    m_store.Put(kHostKeyItem, "");
    EXPECT_EQ(Read(kHostKeyItem), "");

    // The key lengths come from the texts: 5 characters are 40 bits, 7 are 56, 16 are 128, and DES
    // takes 8 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"RC4", "40bit"},     {"RC4", "56 bits"},     {"RC4", "a 128-bit key..."},
        {"RC2-CBC", "40bit"}, {"RC2-CBC", "56 bits"}, {"DES-CBC", "8 bytes!"},
    };
    for (const auto& [cipher, sessionKey] : cases) {
        m_store.PutRaw(kHostKeyItem, support::ContainerValue(kPlain, cipher, sessionKey));
        EXPECT_EQ(Read(kHostKeyItem), kPlain) << cipher << ' ' << sessionKey;
    }
}

TEST_F(OldWay, ReadsAnyOtherNameAsABlob) {
    m_store.Put(kHostKeyItem, support::PrivateKey("RSA"));
    // Two steps lie behind the read of this item: the host key item is opened through its
    // container, and the key in it opens the blob.
    m_store.PutRaw("other", support::LegacyBlob(support::PrivateKey("RSA"), kPlain));
    EXPECT_EQ(Read("other"), kPlain);

    // The registry ignores the case of a name; the list of container items does not.
    EXPECT_EQ(ResultOfReading("loc-prv-3cae38b9e4bc90263ef2dec51f6ed445"), ZQVTPWD_E_FORMAT);
}

TEST_F(OldWay, NeedsTheValueAndTheOwnerOnlyContainerOfTheInstance) {
    ZQSTD::SetLlSuffix(L"second");
    const ZQSTD::ScopeExit restore([] { ZQSTD::SetLlSuffix(L""); });
    EXPECT_EQ(ResultOfReading(kHostKeyItem), platform::kFileNotFound);
    m_store.Put(kHostKeyItem, kPlain);
    EXPECT_EQ(Read(kHostKeyItem), kPlain);
    EXPECT_EQ(ResultOfReading("other"), platform::kFileNotFound);

    const std::string container = m_profile.Path("TalvorenLab/keys/") + kHostKeyItem + "_second";
    // The P-256 key stays in the file while its mode is loosened, so the change from bad data to
    // access denied shows that the mode is judged first.
    support::WriteFile(container, support::PrivateKey("P-256"));
    EXPECT_EQ(ResultOfReading(kHostKeyItem), platform::kBadCryptoData);
    ::chmod(container.c_str(), 0640);
    EXPECT_EQ(ResultOfReading(kHostKeyItem), platform::kAccessDenied);
    std::remove(container.c_str());
    EXPECT_EQ(ResultOfReading(kHostKeyItem), platform::kNoKeyContainer);
}

TEST_F(OldWay, RefusesMalformedValues) {
    m_store.Put(kHostKeyItem, kPlain);
    const std::string value = support::ContainerValue(kPlain, "DES-CBC", "8 bytes!");
    // A value is a 4-byte length, a key blob of 12 + 128 = 140 bytes, another length and the data,
    // which thus begins at 8 + 140 = 148.
    const std::string keyBlob = value.substr(4, 12 + 128);
    const std::string data = value.substr(8 + keyBlob.size());
    const auto withByte = [&](size_t at, char byte) {
        return SizedField(std::string(keyBlob).replace(at, 1, 1, byte)) + SizedField(data);
    };
    // Cutting the key blob to 8 bytes or to 9 marks the border between two results. Data of 8
    // bytes is one whole DES block, so its length alone does not give the cut away.
    const std::pair<std::string, Result> cases[] = {
        {value + "ignored", ZQVTPWD_OK},
        {value.substr(0, 100), kGeneralFailure},
        {value.substr(0, value.size() - 1), kGeneralFailure},
        {SizedField(keyBlob.substr(0, 8)) + SizedField(data), kGeneralFailure},
        {SizedField(keyBlob.substr(0, 9)) + SizedField(data), platform::kBadCryptoData},
        {SizedField(keyBlob.substr(0, 139)) + SizedField(data), platform::kBadCryptoData},
        {SizedField(keyBlob) + SizedField(data.substr(0, 8)), platform::kBadCryptoData},
        {withByte(0, 6), platform::kBadCryptoData},
        {withByte(4, 0x10), platform::kBadAlgorithm},
        {withByte(9, 0x24), platform::kBadAlgorithm},
    };
    for (const auto& test : cases) {
        m_store.PutRaw(kHostKeyItem, test.first);
        EXPECT_EQ(ResultOfReading(kHostKeyItem), test.second) << "case " << &test - cases;
    }
}

TEST_F(FlagWay, RefusesMalformedValuesAndTracesWhy) {
    // All four end in the same result, so the trace tells them apart: 31 bytes are too short, 40
    // are not whole blocks, and 32 get as far as OpenSSL.
    const std::pair<std::string, const char*> cases[] = {
        {"", "Object not found"},
        {std::string(31, 'a'), "pCypherText"},
        {std::string(40, 'a'), "pEncryptedData->GetDataSize() % sizeOfBlock == 0"},
        {std::string(32, 'a'), "OpenSSL function returned failure."},
    };
    for (const auto& [value, reason] : cases) {
        m_store.PutRaw("item", value);
        // New for each value, so a reason traced for an earlier one cannot satisfy the check.
        const support::TraceCapture trace(4);
        EXPECT_EQ(ResultOfReading("item"), kGeneralFailure) << reason;
        EXPECT_TRUE(trace.Contains(reason)) << reason;
    }
}

TEST_F(FlagWay, TakesItsKeyOnlyFromAnOwnerOnlyFile) {
    m_store.Put("item", kPlain);
    const std::string path = m_store.KeyFilePath();
    const std::string digits = support::ReadFile(path).substr(0, 64);
    // The right length is 64 digits; these are 62, 66, 64 characters that are not all hexadecimal,
    // and an empty file.
    for (const std::string& text : {digits.substr(2), digits + "00", "zz" + digits.substr(2), std::string()}) {
        support::WriteFile(path, text);
        EXPECT_EQ(ResultOfReading("item"), ZQVTPWD_E_NOKEY) << text;
    }

    // With the digits back the item opens again, so an earlier failure to get the key is not
    // remembered.
    support::WriteFile(path, digits);
    EXPECT_EQ(Read("item"), kPlain);
    {
        const support::ScopedEnv unset(Storage_Fl::kKeyFileVariable, std::nullopt);
        EXPECT_EQ(ResultOfReading("item"), ZQVTPWD_E_NOKEY);
    }
    ::chmod(path.c_str(), 0604);
    // Mode 0604 shuts out the group but lets others read, which is enough to refuse the file.
    EXPECT_EQ(ResultOfReading("item"), ZQVTPWD_E_NOKEY);
}

}  // namespace

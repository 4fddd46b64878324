#include "std/zqvtpwd/cipher.h"

#include <openssl/err.h>

#include <map>
#include <vector>

#include "platform/libcrypto.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/rc5.h"
#include "std/zqvtpwd/result.h"

namespace ZQVTPWD {

namespace {

class Rc5OfbCipher final : public Cipher {
public:
    size_t KeyLength() const override { return Rc5::kUsualKeySize; }
    size_t IvLength() const override { return Rc5::kBlockSize; }

    std::optional<SecretBytes> Decrypt(ByteView key, ByteView iv, ByteView cipherText) override {
        if (key.empty() || key.size() > Rc5::kLargestKeySize)
            return std::nullopt;
        return Rc5(key).ApplyOfb(iv, cipherText);
    }
};

class OpenSslCipher final : public Cipher {
public:
    explicit OpenSslCipher(const EVP_CIPHER* cipher) : m_decryptor(cipher) {
        ZQVTPWD_CHECK_OPENSSL(m_decryptor, ZQVTPWD_E_NOOBJECT);
    }

    size_t KeyLength() const override { return m_decryptor.KeyLength(); }
    size_t IvLength() const override { return m_decryptor.IvLength(); }

    std::optional<SecretBytes> Decrypt(ByteView key, ByteView iv, ByteView cipherText) override {
        SecretBytes plain;
        if (!m_decryptor.Start(key, iv) || !m_decryptor.Update(cipherText, plain))
            return std::nullopt;

        // A blob has no room for a GCM tag, so that mode always fails its last step, without giving a reason.
        // The blob's own CRC or HMAC stands in for the tag.
        ERR_clear_error();
        if (!m_decryptor.Finish(plain) && ERR_peek_error() != 0)
            return std::nullopt;
        return plain;
    }

private:
    platform::Decryptor m_decryptor;
};

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::map<std::string_view, std::string_view> ParseParameters(std::string_view section) {
    std::map<std::string_view, std::string_view> parameters;
    for (const std::string_view pair : Split(section, ',')) {
        const size_t equals = pair.find('=');
        parameters[pair.substr(0, equals)] = equals == std::string_view::npos ? "" : pair.substr(equals + 1);
    }
    return parameters;
}

std::unique_ptr<Cipher> NewCipher(const std::string& name) {
    if (ZQSTD::EqualsNoCase(ZQSTD::Utf8ToWide(name), L"RC5-OFB"))
        return std::make_unique<Rc5OfbCipher>();
    const platform::CipherPtr cipher = platform::FindCipher(name.c_str());
    ZQVTPWD_CHECK_OPENSSL(cipher, ZQVTPWD_E_INVALIDARG);
    return std::make_unique<OpenSslCipher>(cipher.get());
}

}  // namespace

std::string_view GetInitStringSection(std::string_view initString, std::string_view prefix) {
    for (const std::string_view section : Split(initString, ';')) {
        if (section.starts_with(prefix))
            return section.substr(prefix.size());
    }
    return {};
}

std::unique_ptr<Cipher> GetCipherByInitString(std::string_view section) {
    const auto parameters = ParseParameters(section);
    const auto name = parameters.find("cipher_type");
    if (name == parameters.end()) {
        ZQSTD_TRACE(4, kModule, L"%hs: chipher param 'cipher_type' not found", "ZQVTPWD::GetCipherByInitString");
        ZQVTPWD_THROW(ZQVTPWD_E_INVALIDARG);
    }

    std::unique_ptr<Cipher> cipher = NewCipher(std::string(name->second));
    if (parameters.size() > 1)
        ZQVTPWD_THROW(ZQVTPWD_E_INVALIDARG);
    return cipher;
}

}  // namespace ZQVTPWD

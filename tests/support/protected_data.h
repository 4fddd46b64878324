#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/environment.h"

/// Makes what the administration server's set-up would have stored. All bytes travel in std::string.
namespace support {

/// The item that holds the private keys of the kind "HOST".
inline constexpr const char* kHostKeyItem = "LOC-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445";

/// A DER private key, made once for each kind: "RSA" (PKCS #1), "P-256", "P-384", "P-521", "brainpool-512" or
/// "Ed25519".
const std::string& PrivateKey(const std::string& kind);

std::string SizedField(std::string_view bytes);

/// A key item of (init string, private key) records.
std::string KeyList(const std::vector<std::pair<std::string, std::string>>& records);

std::string InitStringFor(const std::string& cipher);

std::string LegacyBlob(const std::string& privateKey, const std::string& plain, const std::string& kindTag = "HOST",
                       const std::string& sessionKey = "0123456789abcdef");

/// A blob of the kind "HOST" for the key whose init string is InitStringFor(cipher).
std::string Version1Blob(const std::string& privateKey, const std::string& cipher, const std::string& plain);

/// The registry value of an item that a key container protects. `cipher` is "RC4", "RC2-CBC" or "DES-CBC".
std::string ContainerValue(const std::string& plain, const std::string& cipher = "RC4",
                           const std::string& sessionKey = "40bit");

/// The stored items of the current %ALLUSERSPROFILE% and instance suffix. For a scope it puts the process into the
/// product mode of its way and names the key file of the flag way.
class ProtectedStore {
public:
    enum class Way { Containers, Flags };

    explicit ProtectedStore(Way way);
    ~ProtectedStore();

    /// Protects `plain` in this store's way and stores it.
    void Put(const std::string& item, const std::string& plain) const;

    /// Stores a value as it is: registry bytes, or a flag's text.
    void PutRaw(const std::string& item, const std::string& value) const;

    /// Stores a key pair and gives the blob for a binary ZQDBCON_PASSWORD.
    std::string ProtectPassword(std::wstring_view password) const;

    static std::string ContainerPath(const std::string& item);
    std::string KeyFilePath() const { return m_folder.Path("key"); }

private:
    Way m_way;
    uint32_t m_previousMode;
    TempDir m_folder;
    ScopedEnv m_keyFile{"ZQVTPWD_KEY_FILE", KeyFilePath()};
};

}  // namespace support

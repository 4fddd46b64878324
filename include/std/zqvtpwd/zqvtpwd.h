#pragma once

#include <cstddef>
#include <cstdint>

// Opens the secrets that the administration server keeps encrypted. Nothing here creates one.

namespace ZQVTPWD {

inline constexpr const wchar_t* kModule = L"ZQVTPWD";

/// 0, one of the codes below, a system error number or a ZQSTD code.
using Result = uint32_t;

}  // namespace ZQVTPWD

inline constexpr ZQVTPWD::Result ZQVTPWD_OK = 0;
inline constexpr ZQVTPWD::Result ZQVTPWD_E_INVALIDARG = 0xE0000001;      ///< Missing or unrecognised input.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_NOOBJECT = 0xE0000002;        ///< OpenSSL could not create an object.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_KEYREAD = 0xE0000003;         ///< A bare RSA key does not parse.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_PRIVATEKEY = 0xE0000004;      ///< No usable RSA or EC private key.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_RANDOM = 0xE0000006;          ///< No random bytes to be had.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_DECRYPT_V1 = 0xE0000008;      ///< A version-1 blob does not decrypt.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_DECRYPT_LEGACY = 0xE0000009;  ///< A legacy blob does not decrypt.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_FORMAT = 0xE000000A;          ///< A blob or key item is malformed.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_INTEGRITY = 0xE000000B;       ///< The CRC or the HMAC differs.
inline constexpr ZQVTPWD::Result ZQVTPWD_E_NOKEY = 0xE000000C;           ///< The key that is needed is not there.

/// Counted start and stop, called by the runtime base. In between, OpenSSL draws its random numbers from the kernel.
void ZQVTPWD_Init();
void ZQVTPWD_Deinit();

/// Opens one protected blob with the stored key that it names. Any thread may call it. On success the caller
/// releases `*ppPlain` with ZQVTPWD_FreeData; on failure the out values stay as they were.
ZQVTPWD::Result ZQVTPWD_UnprotectData(const void* data, size_t size, void** ppPlain, size_t* pPlainSize) noexcept;

/// Zeroes and frees. Null is ignored.
void ZQVTPWD_FreeData(void* data, size_t size) noexcept;

/// True when stored keys come from the registry and key containers, false when from the configuration flags.
bool ZQVTPWD_GetUseOldWay();

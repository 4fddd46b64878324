#include "platform/process.h"
#include "std/conf/config_flags.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/startup/product_paths.h"
#include "std/time/scope_timer.h"
#include "std/zqvtpwd/auto_clear.h"
#include "std/zqvtpwd/crypto_aes_std.h"
#include "std/zqvtpwd/pswd_string.h"
#include "std/zqvtpwd/result.h"
#include "std/zqvtpwd/storage.h"

namespace ZQVTPWD {

namespace {

using ChunkPtr = ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>;

// 1181 with the subcode ZQVTPWD_E_NOKEY, whose text tells the administrator what to mend.
[[noreturn]] void ThrowNoKey(const std::wstring& problem) {
    const std::wstring text = ZQSTD::AnsiToWide(Storage_Fl::kKeyFileVariable) + L": " + problem;
    ZQSTD_ThrowErrorCode(text.c_str(), ZQVTPWD_E_NOKEY, __FILE__, __LINE__, false);
}

ChunkPtr LoadProtectedValuesKey() {
    const std::string path = platform::EnvironmentVariable(Storage_Fl::kKeyFileVariable).value_or("");
    if (path.empty())
        ThrowNoKey(L"not set");

    SecretBytes file;
    if (const platform::ErrorCode code = platform::ReadOwnerOnlyFile(path, file); code != platform::kSuccess)
        ThrowNoKey(L"cannot be read as an owner-only file: " + platform::ErrorText(code));

    pswd_basic_string<wchar_t> digits(file.begin(), file.end());
    digits.erase(digits.find_last_not_of(L" \r\n") + 1);

    // Checked first, as a conversion that fails half-way drops its bytes unwiped.
    if (digits.size() != 2 * ZQSTD_SSL::kAesKeySize ||
        digits.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
        ThrowNoKey(L"the file does not hold 64 hexadecimal digits");
    return ZQSTD::Hex2Bin(digits.data(), digits.size());
}

ChunkPtr LoadCipherText(const char* name) {
    const std::wstring text = ZQSTD::GetConfigFlagsPtr(ZQSTD::kCoreProduct, ZQSTD::kIndependentVersion,
                                                       ZQSTD::kExternalSubKey, ZQSTD::FlagsRoot_SharedProtected)
                                  ->LoadFlag(ZQSTD::AnsiToWide(name).c_str(), L"");
    if (text.empty())
        ZQSTD_THROW(ZQSTD::ErrNotFound);
    ChunkPtr pCypherText = ZQSTD::Hex2Bin(text.data(), text.size());
    ZQSTD_ASSERT(pCypherText);
    return pCypherText;
}

}  // namespace

Result Storage_Fl::ReadData(const char* name, void** ppData, size_t* pSize) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, "ZQVTPWD::Storage_Fl::ReadData", 4);
    const ChunkPtr cipherText = LoadCipherText(name);
    const ChunkPtr key = LoadProtectedValuesKey();
    const AutoClear wipeKey(key.Get());

    ChunkPtr plain;
    ZQSTD_SSL::DecryptDataAES(cipherText, key, plain.Out());
    const AutoClear wipePlain(plain.Get());
    HandOut(AsBytes(plain->GetDataPtr(), plain->GetDataSize()), ppData, pSize);
    return ZQVTPWD_OK;
} catch (...) {
    return ReaderResultOf(ZQERR_TRACE_CAUGHT(L"", {5, 4}));
}

}  // namespace ZQVTPWD

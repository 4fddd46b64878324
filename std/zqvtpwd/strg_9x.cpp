#include <algorithm>

#include "platform/field_reader.h"
#include "platform/key_container.h"
#include "platform/process.h"
#include "std/base/scope_exit.h"
#include "std/conf/config_flags.h"
#include "std/conf/reg_key.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/memory/chunk.h"
#include "std/startup/product_paths.h"
#include "std/startup/suffix.h"
#include "std/time/scope_timer.h"
#include "std/zqvtpwd/result.h"
#include "std/zqvtpwd/storage.h"

namespace ZQVTPWD {

namespace {

constexpr std::string_view kCapiProtectedNames[] = {
    "LOC-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "LOC-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "GLB-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "GLB-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "SRVR-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "SRVR-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "TQ-PUB-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "TQ-PRV-3CAE38B9E4BC90263EF2DEC51F6ED445",
    "MASTER-PUB-25A13042F52348f08E3673B483467AF2",
    "MASTER-PRV-25A13042F52348f08E3673B483467AF2",
    "MASTER-PUB-25A13042F52348f08E3673B483467AF2_cluster",
    "MASTER-PRV-25A13042F52348f08E3673B483467AF2_cluster",
    "L$EE34595D-B89D-4e70-B9CB-178A7E8CEF45",
    "L$EE34595D-B89D-4e70-B9CB-178A7E8CEF46",
    "L$C28DEDF2-3135-4209-A907-E2A2FE4AE1BC",
    "ZQRWT-4E3C8B01-B47F-4605-8ADF-F2BB51D7D588",
    "L$0882A2D6-7815-4fbd-8B27-4023FBF51225",
    "L$F3A540A5-BA1D-455a-94C5-8C3E19674839",
    "L$187EFCED-8264-417e-8839-6FED6D3F37E6",
    "$642F2D07-2EE6-4967-9828-CE94400A06B5",
};

}  // namespace

bool IsCapiProtectedName(std::string_view name) {
    return std::count(std::begin(kCapiProtectedNames), std::end(kCapiProtectedNames), name) != 0;
}

Result StorageCrCtx::ReadData(const char* name, void** ppData, size_t* pSize) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, "ZQVTPWD::StorageCrCtx::ReadData", 4);
    ZQSTD::RegKey key;
    ZQVTPWD_CHECK(key.Open(AcquireKeyName()));
    std::string value;
    const ZQSTD::ScopeExit wipe([&] { platform::WipeMemory(value.data(), value.capacity()); });
    ZQVTPWD_CHECK(key.QueryBinaryValue(value, ZQSTD::AnsiToWide(name)));
    ZQSTD_TRACE(4, kStorageModule, L"Get: name is '%hs', value is '%hs'\n", name,
                ZQSTD::Bin2Hex(value.data(), value.size()));

    if (IsCapiProtectedName(name))
        UnprotectDataCAPI(name, AsBytes(value.data(), value.size()), ppData, pSize);
    else
        ZQVTPWD_CHECK(ZQVTPWD_UnprotectData(value.data(), value.size(), ppData, pSize));
    return ZQVTPWD_OK;
} catch (...) {
    return ReaderResultOf(ZQERR_TRACE_CAUGHT(L"", {5, 4}));
}

std::wstring StorageCrCtx::AcquireKeyName() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, "ZQVTPWD::StorageCrCtx::AcquireKeyName", 4);
    std::wstring path =
        ZQSTD::GetComponentRegPath(ZQSTD::kCoreProduct, ZQSTD::kIndependentVersion) + L'\\' + ZQSTD::kExternalSubKey;
    ZQSTD_TRACE(4, kStorageModule, L"Root key name is '%ls'\n", path);
    return path;
}

std::wstring StorageCrCtx::MakeUpContainerName(const std::wstring& name) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, "ZQVTPWD::StorageCrCtx::MakeUpContainerName", 4);
    std::wstring container = name + ZQSTD::GetLlSuffixDecorated();
    ZQSTD_TRACE(4, kStorageModule, L"Container name is '%ls'\n", container);
    return container;
}

void StorageCrCtx::UnprotectDataCAPI(const char* name, ByteView value, void** ppData, size_t* pSize) try {
    constexpr const char* kFunction = "ZQVTPWD::StorageCrCtx::UnprotectDataCAPI";
    const ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, kFunction, 4);
    platform::FieldReader reader(value);
    const ByteView keyBlob = reader.SizedField();
    const ByteView cipherText = reader.SizedField();
    if (reader.Failed())
        ZQSTD_THROW(ZQSTD::ErrBadFormat);

    platform::KeyContainer container;
    ZQVTPWD_CHECK(container.Open(ZQSTD::WideToAnsi(MakeUpContainerName(ZQSTD::AnsiToWide(name)))));

    ZQSTD_ASSERT_TEXT(keyBlob.size() > platform::KeyBlobHeader::kSize, "dwSessionKeyBlob > sizeof(PUBLICKEYSTRUC)");
    const platform::KeyBlobHeader header = platform::ReadKeyBlobHeader(keyBlob);
    ZQSTD_TRACE(4, kStorageModule, L"%hs: Importing session key {Type=%u, Version=%u, r=%u, a=%u} of size %u",
                kFunction, header.type, header.version, header.reserved, header.algorithm,
                static_cast<uint32_t>(keyBlob.size()));

    SecretBytes plain;
    ZQVTPWD_CHECK(container.Decrypt(keyBlob, cipherText, plain));
    HandOut(plain, ppData, pSize);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(L"");
}

}  // namespace ZQVTPWD

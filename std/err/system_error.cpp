#include "std/err/system_error.h"

#include "platform/system_error.h"
#include "std/base/localization.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

constexpr uint32_t kUnspecifiedFailure = 0x80004005;
constexpr uint32_t kWin32Facility = 0x80070000;
constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kHandleDiskFull = 39;
constexpr uint32_t kMoreData = 234;

constexpr std::pair<uint32_t, int> kCodes[] = {
    {platform::kSuccess, ErrUnspecified},
    {kUnspecifiedFailure, ErrUnspecified},
    {platform::kInvalidFunction, ErrNotImplemented},
    {platform::kFileNotFound, ErrNotFound},
    {platform::kPathNotFound, ErrNoSuchPath},
    {platform::kTooManyOpenFiles, ErrTooManyOpenFiles},
    {platform::kAccessDenied, ErrAccessDenied},
    {platform::kInvalidHandle, ErrBadHandle},
    {platform::kNotEnoughMemory, ErrNoMemory},
    {kOutOfMemory, ErrNoSpace},
    {kHandleDiskFull, ErrNoSpace},
    {platform::kDiskFull, ErrNoSpace},
    {platform::kBadUnit, ErrNoDevice},
    {platform::kFileExists, ErrFileExists},
    {platform::kAlreadyExists, ErrFileExists},
    {platform::kInvalidParameter, ErrBadParameter},
    {platform::kNameTooLong, ErrNameTooLong},
    {platform::kDirNotEmpty, ErrDirectoryNotEmpty},
    {kMoreData, ErrBufferTooSmall},
    {platform::kWaitTimeout, ErrTimeout},
    {platform::kNotADirectory, ErrNotADirectory},
    {platform::kNoAccess, ErrCriticalFault},
    {platform::kIoDevice, ErrIo},
};

/// The NTSTATUS errors whose Win32 numbers mean something here. Linux itself produces none.
constexpr std::pair<uint32_t, uint32_t> kStatuses[] = {
    {0xC0000002, platform::kInvalidFunction},  {0xC0000005, platform::kNoAccess},
    {0xC0000008, platform::kInvalidHandle},    {0xC000000D, platform::kInvalidParameter},
    {0xC000000F, platform::kFileNotFound},     {0xC0000010, platform::kInvalidFunction},
    {0xC0000017, platform::kNotEnoughMemory},  {0xC0000022, platform::kAccessDenied},
    {0xC0000034, platform::kFileNotFound},     {0xC0000035, platform::kAlreadyExists},
    {0xC000003A, platform::kPathNotFound},     {0xC0000043, platform::kSharingViolation},
    {0xC000007F, platform::kDiskFull},         {0xC00000A2, platform::kWriteProtect},
    {0xC00000BA, platform::kAccessDenied},     {0xC00000BB, platform::kNotSupported},
    {0xC00000D4, platform::kNotSameDevice},    {0xC0000101, platform::kDirNotEmpty},
    {0xC0000103, platform::kNotADirectory},    {0xC000011F, platform::kTooManyOpenFiles},
    {0xC0000120, platform::kOperationAborted}, {0xC0000185, platform::kIoDevice},
};

uint32_t ToWin32(uint32_t code) {
    for (const auto& [status, win32] : kStatuses) {
        if (status == code)
            return win32;
    }
    return code;
}

}  // namespace

bool GetSystemErrorText(uint32_t code, std::wstring& out) {
    code = ToWin32(code);
    if ((code & 0xFFFF0000) == kWin32Facility)
        code &= 0xFFFF;
    out = platform::ErrorText(code);
    if (!out.empty())
        return true;
    out = FormatInserts(LocalizeString(L"System error %1 occured"), {std::to_wstring(static_cast<int32_t>(code))});
    return false;
}

ZQERR::ErrorPtr MakeSystemError(const wchar_t* text, uint32_t code, const char* file, int line, bool bMap) {
    const int id = bMap ? ZQSTD_MapSystemError(code) : ErrSystem;
    std::wstring message = OrEmpty(text);
    if (id != ErrSystem || !text)
        GetSystemErrorText(code, message);

    ZQERR::ErrorPtr error;
    if (id != ErrSystem) {
        ZQERR_CreateStdError(error.Out(), id, file, line, message.c_str());
    } else {
        ZQERR_CreateError(error.Out(), kModule, id, file, line, nullptr, code, message.empty() ? L"?" : message);
        error->SetSubcode(static_cast<int>(code));
    }
    ZQERR::TraceCaughtError(5, error, kModule, file, line, "ZQSTD_ThrowAlwaysLastErrorCode");
    if (id == ErrAccessDenied)
        ZQERR_SetErrorLocalization(error, LocAccessDenied, kModule);
    return error;
}

}  // namespace ZQSTD

int ZQSTD_MapSystemError(uint32_t code) {
    code = ZQSTD::ToWin32(code);
    for (const auto& [system, id] : ZQSTD::kCodes) {
        if (system == code)
            return id;
    }
    return ZQSTD::ErrSystem;
}

void ZQSTD_ThrowAlwaysLastErrorCode(const wchar_t* text, uint32_t code, const char* file, int line, bool bMap) {
    ZQERR::Throw(ZQSTD::MakeSystemError(text, code, file, line, bMap));
}

void ZQSTD_ThrowErrorCode(const wchar_t* text, uint32_t code, const char* file, int line, bool bMap) {
    ZQSTD_ThrowAlwaysLastErrorCode(text, code, file, line, bMap);
}

void ZQSTD_ThrowLastError(const char* file, int line, bool bMap) {
    ZQSTD_ThrowAlwaysLastErrorCode(nullptr, platform::LastError(), file, line, bMap);
}

void ZQSTD_ThrowLastErrorNoMap(const char* file, int line) {
    ZQSTD_ThrowLastError(file, line, false);
}

void ZQSTDCONF::ThrowErrorCode(uint32_t code, const char* file, int line) {
    const int id = ZQSTD_MapSystemError(code);
    if (id != ZQSTD::ErrSystem)
        ZQERR_throwError(ZQSTD::kModule, id, file, line, nullptr);
    const std::wstring text = platform::ErrorText(code);
    ZQERR_throwError(ZQSTD::kModule, id, file, line, nullptr, code, text.empty() ? L"errno" : text);
}

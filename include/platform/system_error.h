#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// The outcome of a system call, as the Win32 number that the error tables and subcodes use. 0 is success.
using ErrorCode = uint32_t;

inline constexpr ErrorCode kSuccess = 0;
inline constexpr ErrorCode kInvalidFunction = 1;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kInvalidHandle = 6;
inline constexpr ErrorCode kNotEnoughMemory = 8;
inline constexpr ErrorCode kNotSameDevice = 17;
inline constexpr ErrorCode kWriteProtect = 19;
inline constexpr ErrorCode kBadUnit = 20;
inline constexpr ErrorCode kSharingViolation = 32;  ///< EBUSY, ETXTBSY and EAGAIN: the only error worth waiting on.
inline constexpr ErrorCode kNotSupported = 50;
inline constexpr ErrorCode kFileExists = 80;
inline constexpr ErrorCode kInvalidParameter = 87;
inline constexpr ErrorCode kBrokenPipe = 109;
inline constexpr ErrorCode kNameTooLong = 111;
inline constexpr ErrorCode kDiskFull = 112;
inline constexpr ErrorCode kSeekOnDevice = 132;
inline constexpr ErrorCode kDirNotEmpty = 145;
inline constexpr ErrorCode kAlreadyExists = 183;
inline constexpr ErrorCode kFileTooLarge = 223;
inline constexpr ErrorCode kWaitTimeout = 258;
inline constexpr ErrorCode kNotADirectory = 267;
inline constexpr ErrorCode kOperationAborted = 995;
inline constexpr ErrorCode kNoAccess = 998;
inline constexpr ErrorCode kIoDevice = 1117;
inline constexpr ErrorCode kCannotResolveName = 1921;

/// An errno value without a Win32 counterpart keeps its number under this bit.
inline constexpr ErrorCode kErrnoBit = 0x20000000;

ErrorCode FromErrno(int error);

/// As above for a call on `path`: ENOENT is kFileNotFound when the parent folder exists, else kPathNotFound.
ErrorCode FromErrno(int error, const std::string& path);

/// The calling thread's errno, translated.
ErrorCode LastError();

/// The system's text for `code`; empty when it has none.
std::wstring ErrorText(ErrorCode code);

}  // namespace platform

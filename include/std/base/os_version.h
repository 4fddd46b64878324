#pragma once

#include <cstdint>

/// Reads the kernel's version once; true when it had been read before.
bool ZQSTD_InitOsVersion();

/// Always false: the program is native 64-bit.
bool ZQSTD_IsWow64();

namespace ZQSTD {

struct OsVersion {
    uint8_t major;
    uint8_t minor;
    uint16_t combined;  ///< major * 256 + minor
    uint16_t build;
};

const OsVersion& GetOsVersion();

/// The version of this build, four numbers joined by dots.
const wchar_t* GetBuildVersion();

}  // namespace ZQSTD

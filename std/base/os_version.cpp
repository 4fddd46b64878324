#include "std/base/os_version.h"

#include <atomic>

#include "platform/process.h"

namespace ZQSTD {
namespace {

std::atomic<bool> g_versionRead{false};

OsVersion ReadOsVersion() {
    const platform::KernelVersion kernel = platform::GetKernelVersion();
    const auto major = static_cast<uint8_t>(kernel.major);
    const auto minor = static_cast<uint8_t>(kernel.minor);
    g_versionRead = true;
    return {major, minor, static_cast<uint16_t>(major * 256 + minor), static_cast<uint16_t>(kernel.build)};
}

}  // namespace

const OsVersion& GetOsVersion() {
    static const OsVersion version = ReadOsVersion();
    return version;
}

const wchar_t* GetBuildVersion() {
    return L"" DBEXEC_VERSION;
}

}  // namespace ZQSTD

bool ZQSTD_InitOsVersion() {
    const bool readBefore = ZQSTD::g_versionRead;
    ZQSTD::GetOsVersion();
    return readBefore;
}

bool ZQSTD_IsWow64() {
    return false;
}

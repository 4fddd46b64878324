/*
 * Changes environment variables for a scope, and uses that to place a temporary folder on another
 * device. The old value is read before the new one is set; a variable that was unset is unset
 * again at the end.
 */
#include "tests/support/environment.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/process.h"

namespace support {
namespace {

void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

dev_t DeviceOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_dev;
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)), m_previous(platform::EnvironmentVariable(m_name.c_str())) {
    Set(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    Set(m_name, m_previous);
}

TempDir TempDirOnOtherFileSystem() {
    const bool isInMemory = DeviceOf(platform::TemporaryDirectory()) == DeviceOf("/dev/shm");
    // In force while the return value is built, since TempDir looks up its parent folder in its
    // constructor. The folder keeps its full path, so restoring TMPDIR afterwards does not affect
    // it.
    const ScopedEnv place("TMPDIR", isInMemory ? "/var/tmp" : "/dev/shm");
    return {};
}

}  // namespace support

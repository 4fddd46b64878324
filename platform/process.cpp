#include "platform/process.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::string FirstNonEmptyVariable(std::initializer_list<const char*> names, const char* fallback) {
    for (const char* name : names) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return fallback;
}

}  // namespace

uint32_t ProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t ThreadId() {
    return static_cast<uint32_t>(::gettid());
}

uint32_t UserId() {
    return ::geteuid();
}

std::string UserName() {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(1024, '\0');
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(2 * buffer.size());
    return found ? found->pw_name : "";
}

std::optional<std::string> EnvironmentVariable(const char* name) {
    if (const char* value = std::getenv(name))
        return value;
    return std::nullopt;
}

namespace {

std::mutex g_removedLock;
std::vector<std::string> g_removed;

}  // namespace

void RemoveEnvironmentVariable(const char* name) {
    if (!std::getenv(name))
        return;
    ::unsetenv(name);
    const std::lock_guard lock(g_removedLock);
    if (std::find(g_removed.begin(), g_removed.end(), name) == g_removed.end())
        g_removed.emplace_back(name);
}

std::vector<std::string> RemovedEnvironmentVariables() {
    const std::lock_guard lock(g_removedLock);
    return g_removed;
}

std::vector<std::string> EnvironmentEntries() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string CurrentDirectory() {
    char path[PATH_MAX];
    return ::getcwd(path, sizeof path) ? path : "";
}

ErrorCode ChangeDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0 ? kSuccess : FromErrno(errno, path);
}

std::string AllUsersProfile() {
    return FirstNonEmptyVariable({"ALLUSERSPROFILE"}, "/var/lib");
}

std::string ProductFolder() {
    return AllUsersProfile() + "/TalvorenLab";
}

std::string TemporaryDirectory() {
    return FirstNonEmptyVariable({"TMPDIR", "TMP", "TEMP"}, P_tmpdir);
}

KernelVersion GetKernelVersion() {
    utsname system{};
    ::uname(&system);
    KernelVersion version;
    const char* next = system.release;
    const char* end = next + std::strlen(next);
    for (uint32_t* number : {&version.major, &version.minor, &version.build}) {
        next = std::from_chars(next, end, *number).ptr;
        if (*next++ != '.')
            break;
    }
    return version;
}

ErrorCode FillRandom(std::span<std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::getrandom(bytes.data(), bytes.size(), 0);
        if (count >= 0)
            bytes = bytes.subspan(static_cast<size_t>(count));
        else if (errno != EINTR)
            return LastError();
    }
    return kSuccess;
}

void WipeMemory(void* data, size_t size) {
    if (size > 0)
        ::explicit_bzero(data, size);
}

void TrapAndExit(int exitCode) {
    // Left to its default the trap would kill the process. Ignored, it still stops in a debugger.
    struct sigaction current {};
    if (::sigaction(SIGTRAP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGTRAP, SIG_IGN);
    std::raise(SIGTRAP);
    ::_exit(exitCode);
}

}  // namespace platform

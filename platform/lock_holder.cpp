#include "platform/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_calls.h"
#include "platform/proc_file.h"

namespace platform {
namespace {

/// As far up as the walk from this process to the first one goes, should /proc tell of a loop.
constexpr int kMostAncestors = 4096;

/// The whole of a file of /proc, which may take more than one read; empty when it cannot be read.
std::string ReadWhole(int folder, const std::string& name) {
    const Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    for (ssize_t count = 0; file && (count = TEMP_FAILURE_RETRY(::read(file.Get(), buffer, sizeof buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(count));
    return text;
}

/// A number that names a process or a descriptor in /proc.
std::optional<int> NumberNamed(std::string_view name) {
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || name.empty())
        return std::nullopt;
    return number;
}

/// The descriptor's description holds a flock, as its "lock:" lines in fdinfo tell: "lock:\t1: FLOCK  ADVISORY
/// WRITE 1234 fe:00:10953412 0 EOF". The process and the device in the line are those of the taker and of the
/// superblock, and are not read.
bool HoldsFlock(std::string_view fdinfo) {
    for (size_t at = fdinfo.find("lock:"); at != fdinfo.npos; at = fdinfo.find("lock:", at + 1)) {
        const std::string_view line = fdinfo.substr(at, fdinfo.find('\n', at) - at);
        if ((at == 0 || fdinfo[at - 1] == '\n') && line.find(" FLOCK ") != line.npos)
            return true;
    }
    return false;
}

/// One of the descriptors of process `pid` is open on `file` through a description that holds a flock. `skipped`,
/// a descriptor of this process, is passed over: the one whose lock is being tried.
bool HoldsLockOn(pid_t pid, const struct stat& file, int skipped) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const Descriptor process(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int listed = process ? ::openat(process.Get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* const names = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!names) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    const bool self = pid == ::getpid();
    bool holds = false;
    while (const dirent* entry = ::readdir(names)) {
        const std::optional<int> fd = NumberNamed(entry->d_name);
        struct stat status {};
        // The descriptor's link leads to the file itself, so that stat gives the device that fstat gives.
        if (!fd || (self && (*fd == skipped || *fd == listed)) || ::fstatat(listed, entry->d_name, &status, 0) != 0 ||
            !AreOneInode(status, file))
            continue;
        if (HoldsFlock(ReadWhole(process.Get(), "fdinfo/" + std::to_string(*fd)))) {
            holds = true;
            break;
        }
    }
    ::closedir(names);
    return holds;
}

/// This process and the ones it descends from, nearest first: none of them lets go before this one ends.
std::vector<pid_t> ThisAndAncestors() {
    std::vector<pid_t> line;
    for (pid_t at = ::getpid(); at > 0 && line.size() < kMostAncestors;) {
        line.push_back(at);
        at = static_cast<pid_t>(ProcFile(("/proc/" + std::to_string(at) + "/status").c_str()).Number("PPid"));
    }
    return line;
}

/// The name of the process's program, as ps shows it; empty once it has ended.
std::string CommandOf(pid_t pid) {
    std::string command = ReadWhole(AT_FDCWD, "/proc/" + std::to_string(pid) + "/comm");
    if (command.ends_with('\n'))
        command.pop_back();
    return command;
}

/// A live process outside `passed` that holds a description with a lock on `file`.
std::optional<pid_t> OtherHolder(const struct stat& file, const std::vector<pid_t>& passed) {
    DIR* const processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(processes)) {
        const std::optional<int> pid = NumberNamed(entry->d_name);
        if (pid && std::find(passed.begin(), passed.end(), *pid) == passed.end() && HoldsLockOn(*pid, file, -1)) {
            found = *pid;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

}  // namespace

LockTry TryLockAlone(int fd, bool nameOther) {
    if (Uninterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 || errno != EWOULDBLOCK)
        return {};
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return {.bar = LockBar::Other, .holder = std::nullopt};
    const std::vector<pid_t> line = ThisAndAncestors();
    // The ancestors before this process, so that a refusal names the one that holds it for the run, as a shell around
    // it does, where both hold it.
    for (size_t at = 1; at <= line.size(); ++at) {
        const pid_t pid = line[at % line.size()];
        if (HoldsLockOn(pid, file, fd))
            return {.bar = LockBar::Caller, .holder = LockHolder{.pid = pid, .command = CommandOf(pid)}};
    }
    std::optional<pid_t> other = nameOther ? OtherHolder(file, line) : std::nullopt;
    if (!other)
        return {.bar = LockBar::Other, .holder = std::nullopt};
    return {.bar = LockBar::Other, .holder = LockHolder{.pid = *other, .command = CommandOf(*other)}};
}

}  // namespace platform

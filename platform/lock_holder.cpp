#include "platform/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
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

/// What /proc shows of a process's descriptors on a file.
enum class Seen {
    Holds,   ///< One is open through a description that holds a flock.
    None,    ///< None is.
    Hidden,  ///< /proc does not show them to this process, as for another user's process, or it has ended.
};

/// Whether a descriptor of process `pid` is open on `file` through a description that holds a flock. `skipped`, a
/// descriptor of this process, is passed over: the one whose lock is being tried.
Seen LockSeenAt(pid_t pid, const struct stat& file, int skipped) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const Descriptor process(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int listed = process ? ::openat(process.Get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* const names = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!names) {
        if (listed >= 0)
            ::close(listed);
        return Seen::Hidden;
    }
    const bool self = pid == ::getpid();
    Seen seen = Seen::None;
    while (const dirent* entry = ::readdir(names)) {
        const std::optional<int> fd = NumberNamed(entry->d_name);
        struct stat status {};
        // The descriptor's link leads to the file itself, so that stat gives the device that fstat gives.
        if (!fd || (self && (*fd == skipped || *fd == listed)) || ::fstatat(listed, entry->d_name, &status, 0) != 0 ||
            !AreOneInode(status, file))
            continue;
        if (HoldsFlock(ReadWhole(process.Get(), "fdinfo/" + std::to_string(*fd)))) {
            seen = Seen::Holds;
            break;
        }
    }
    ::closedir(names);
    return seen;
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

/// The device that the kernel's table of locks gives for the file of `fd`: that of its file system's superblock, which
/// /proc/self/mountinfo gives for the mount that fdinfo names. On btrfs it is not the one that stat gives.
std::optional<dev_t> TableDeviceOf(int fd) {
    const uint64_t mount = ProcFile(("/proc/self/fdinfo/" + std::to_string(fd)).c_str()).Number("mnt_id");
    const std::string mounts = ReadWhole(AT_FDCWD, "/proc/self/mountinfo");
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the mount, its parent, the device.
    const std::string start = std::to_string(mount) + " ";
    for (size_t line = 0; line < mounts.size(); line = mounts.find('\n', line) + 1) {
        if (mounts.compare(line, start.size(), start) != 0)
            continue;
        const size_t device = mounts.find(' ', line + start.size());
        const char* end = mounts.data() + mounts.size();
        unsigned major = 0;
        unsigned minor = 0;
        const auto [colon, majorError] = std::from_chars(mounts.data() + device + 1, end, major);
        if (majorError != std::errc() || colon == end || *colon != ':' ||
            std::from_chars(colon + 1, end, minor).ec != std::errc())
            return std::nullopt;
        return ::makedev(major, minor);
    }
    return std::nullopt;
}

/// The processes that took a flock on the file of `fd`, as the kernel's table of locks lists them: "1: FLOCK  ADVISORY
/// WRITE 1234 fe:00:10953412 0 EOF", the device in hexadecimal; a waiter's line has "->" after the ordinal.
std::vector<pid_t> TakersOf(int fd, const struct stat& file) {
    std::vector<pid_t> takers;
    const std::optional<dev_t> device = TableDeviceOf(fd);
    if (!device)
        return takers;
    char named[64];
    std::snprintf(named, sizeof named, " %02x:%02x:%llu ", ::major(*device), ::minor(*device),
                  static_cast<unsigned long long>(file.st_ino));
    const std::string table = ReadWhole(AT_FDCWD, "/proc/locks");
    for (size_t line = 0; line < table.size(); line = table.find('\n', line) + 1) {
        const std::string_view text = std::string_view(table).substr(line, table.find('\n', line) - line);
        const size_t at = text.find(named);
        if (at == text.npos || text.find(" FLOCK ") == text.npos || text.find("->") != text.npos)
            continue;
        const size_t pid = text.rfind(' ', at - 1) + 1;
        if (const std::optional<int> number = NumberNamed(text.substr(pid, at - pid)); number && *number > 0)
            takers.push_back(*number);
    }
    return takers;
}

/// A live process outside `passed` that holds a description with a lock on the file of `fd`. Where /proc shows
/// none, a process that took such a lock, still lives, and whose descriptors /proc hides from this one, which the
/// kernel's table of locks tells: a process whose descriptors can be seen and hold none has let go of it.
std::optional<pid_t> OtherHolder(int fd, const struct stat& file, const std::vector<pid_t>& passed) {
    DIR* const processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    std::optional<pid_t> found;
    bool hidden = false;
    while (const dirent* entry = ::readdir(processes)) {
        const std::optional<int> pid = NumberNamed(entry->d_name);
        if (!pid || std::find(passed.begin(), passed.end(), *pid) != passed.end())
            continue;
        const Seen seen = LockSeenAt(*pid, file, -1);
        hidden = hidden || seen == Seen::Hidden;
        if (seen == Seen::Holds) {
            found = *pid;
            break;
        }
    }
    ::closedir(processes);
    if (found || !hidden)
        return found;
    for (const pid_t taker : TakersOf(fd, file)) {
        if (std::find(passed.begin(), passed.end(), taker) == passed.end() &&
            LockSeenAt(taker, file, -1) == Seen::Hidden && !CommandOf(taker).empty())
            return taker;
    }
    return std::nullopt;
}

/// One of `hidden`, processes whose descriptors /proc hides from this one, that the kernel's table of locks names as
/// the taker of a flock on the file of `fd`. The table is read only when there is such a process.
std::optional<pid_t> HiddenTaker(int fd, const struct stat& file, const std::vector<pid_t>& hidden) {
    if (hidden.empty())
        return std::nullopt;
    for (const pid_t taker : TakersOf(fd, file)) {
        if (std::find(hidden.begin(), hidden.end(), taker) != hidden.end())
            return taker;
    }
    return std::nullopt;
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
    std::vector<pid_t> hidden;
    for (size_t at = 1; at <= line.size(); ++at) {
        const pid_t pid = line[at % line.size()];
        const Seen seen = LockSeenAt(pid, file, fd);
        if (seen == Seen::Holds)
            return {.bar = LockBar::Caller, .holder = LockHolder{.pid = pid, .command = CommandOf(pid)}};
        if (seen == Seen::Hidden)
            hidden.push_back(pid);
    }
    // An ancestor of another user's, such as root's flock around runuser or sudo, which closes the descriptor for the
    // run: its descriptors are hidden, but the kernel's table of locks tells that it took the lock, and it lives on
    // until the run ends.
    if (const std::optional<pid_t> taker = HiddenTaker(fd, file, hidden))
        return {.bar = LockBar::Caller, .holder = LockHolder{.pid = *taker, .command = CommandOf(*taker)}};
    std::optional<pid_t> other = nameOther ? OtherHolder(fd, file, line) : std::nullopt;
    if (!other)
        return {.bar = LockBar::Other, .holder = std::nullopt};
    return {.bar = LockBar::Other, .holder = LockHolder{.pid = *other, .command = CommandOf(*other)}};
}

}  // namespace platform

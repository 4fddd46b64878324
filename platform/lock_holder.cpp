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

/// How often a held lock is looked at, each look after a try that failed, before a lock that each look found held by
/// nobody counts as held by a process that /proc hides: each holder that let go between a try and its look costs one.
constexpr int kLooksForAHolder = 5;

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

/// Whether a descriptor of process `pid`, a number of the /proc at hand, is open on `file` through a description that
/// holds a flock.
Seen LockSeenAt(pid_t pid, const struct stat& file) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const Descriptor process(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int listed = process ? ::openat(process.Get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* const names = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!names) {
        if (listed >= 0)
            ::close(listed);
        return Seen::Hidden;
    }
    Seen seen = Seen::None;
    while (const dirent* entry = ::readdir(names)) {
        const std::optional<int> fd = NumberNamed(entry->d_name);
        struct stat status {};
        // The descriptor's link leads to the file itself, so that stat gives the device that fstat gives.
        if (!fd || ::fstatat(listed, entry->d_name, &status, 0) != 0 || !AreOneInode(status, file))
            continue;
        if (HoldsFlock(ReadWhole(process.Get(), "fdinfo/" + std::to_string(*fd)))) {
            seen = Seen::Holds;
            break;
        }
    }
    ::closedir(names);
    return seen;
}

/// This process and the ones it descends from, nearest first, as numbered in the /proc at hand: its own from
/// /proc/self, each parent's from the PPid of the status before. A parent that /proc hides ends the line after its
/// number, and so does the first process of /proc's namespace, whose parent has no number there. Empty without /proc.
std::vector<pid_t> RunsLine() {
    const ProcFile self("/proc/self/status");
    std::vector<pid_t> line;
    if (const auto pid = static_cast<pid_t>(self.Number("Pid")); pid > 0)
        line.push_back(pid);
    for (auto parent = static_cast<pid_t>(self.Number("PPid")); parent > 0 && line.size() < kMostAncestors;) {
        line.push_back(parent);
        parent = static_cast<pid_t>(ProcFile(("/proc/" + std::to_string(parent) + "/status").c_str()).Number("PPid"));
    }
    return line;
}

bool IsIn(const std::vector<pid_t>& line, pid_t pid) {
    return std::find(line.begin(), line.end(), pid) != line.end();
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

/// A live process outside the run's `line` that holds a lock on the file: a taker that the kernel's table names and
/// that still holds it, or whose descriptors /proc hides (another user's, or another run, which hides them for its
/// secrets); else any process whose descriptors show it, as where the taker has ended and its children hold it.
std::optional<pid_t> HolderOutside(const struct stat& file, const std::vector<pid_t>& takers,
                                   const std::vector<pid_t>& line) {
    for (const pid_t taker : takers) {
        if (!IsIn(line, taker) && LockSeenAt(taker, file) != Seen::None && !CommandOf(taker).empty())
            return taker;
    }
    DIR* const processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(processes)) {
        const std::optional<int> pid = NumberNamed(entry->d_name);
        if (pid && !IsIn(line, *pid) && LockSeenAt(*pid, file) == Seen::Holds) {
            found = *pid;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

/// The process of the run's line that holds the lock, to name in a refusal: the taker that the table names, else the
/// nearest process that started the run and shows it, as a shell around the run does, else the run itself.
std::optional<pid_t> HolderWithin(const struct stat& file, const std::vector<pid_t>& takers,
                                  const std::vector<pid_t>& line) {
    for (const pid_t taker : takers) {
        if (IsIn(line, taker))
            return taker;
    }
    for (size_t at = 1; at <= line.size(); ++at) {
        if (LockSeenAt(line[at % line.size()], file) == Seen::Holds)
            return line[at % line.size()];
    }
    return std::nullopt;
}

LockHolder Named(pid_t pid) {
    return {.pid = pid, .command = CommandOf(pid)};
}

}  // namespace

std::optional<HeldLock> TryLockAlone(int fd) {
    const auto takes = [fd] { return Uninterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0; };
    if (takes() || errno != EWOULDBLOCK)
        return std::nullopt;
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return HeldLock{};
    const std::vector<pid_t> line = RunsLine();
    // A holder that lets go between the try and the look leaves nobody to find, and the lock free: it is tried again,
    // and counts as held by a process that /proc hides only while it stays held with nobody found.
    for (int looks = 1;; ++looks) {
        const std::vector<pid_t> takers = TakersOf(fd, file);
        if (const std::optional<pid_t> other = HolderOutside(file, takers, line))
            return HeldLock{.byOther = true, .holder = Named(*other)};
        if (const std::optional<pid_t> own = HolderWithin(file, takers, line))
            return HeldLock{.holder = Named(*own)};
        if (looks == kLooksForAHolder)
            return HeldLock{};
        if (takes() || errno != EWOULDBLOCK)
            return std::nullopt;
    }
}

}  // namespace platform

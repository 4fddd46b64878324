#include "platform/lock_holder.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/proc_file.h"

namespace platform {
namespace {

/// As far up as the walk from this process to the first one goes, should /proc tell of a loop.
constexpr int kMostAncestors = 4096;

/// A line of the table: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953412 0 EOF", or "1: -> FLOCK ..." for one that
/// waits for the lock; the device's numbers are in hexadecimal.
struct LockLine {
    bool waits = false;
    std::string_view kind;
    pid_t pid = 0;
    FileId file;
};

/// The words of `line`, as far as `words` holds them; the count found.
template <size_t N>
size_t SplitWords(std::string_view line, std::string_view (&words)[N]) {
    size_t count = 0;
    for (size_t at = line.find_first_not_of(' '); at != line.npos && count < N;) {
        const size_t end = std::min(line.find(' ', at), line.size());
        words[count++] = line.substr(at, end - at);
        at = line.find_first_not_of(' ', end);
    }
    return count;
}

template <class Number>
bool ParseNumber(std::string_view text, Number& number, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return error == std::errc() && end == text.data() + text.size();
}

/// "fe:00:10953412", as the table writes a file.
bool ParseFile(std::string_view text, FileId& file) {
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    unsigned major = 0;
    unsigned minor = 0;
    if (first == text.npos || second == text.npos || !ParseNumber(text.substr(0, first), major, 16) ||
        !ParseNumber(text.substr(first + 1, second - first - 1), minor, 16) ||
        !ParseNumber(text.substr(second + 1), file.inode))
        return false;
    file.device = ::makedev(major, minor);
    return true;
}

std::optional<LockLine> ParseLockLine(std::string_view line) {
    std::string_view words[9];
    const size_t count = SplitWords(line, words);
    LockLine parsed;
    // After the ordinal, "->" marks a waiter.
    size_t at = 1;
    if (count > at && words[at] == "->") {
        parsed.waits = true;
        ++at;
    }
    // The kind, "ADVISORY" or "MANDATORY", "READ" or "WRITE", the process and the file.
    if (count < at + 5 || !ParseNumber(words[at + 3], parsed.pid) || !ParseFile(words[at + 4], parsed.file))
        return std::nullopt;
    parsed.kind = words[at];
    return parsed;
}

/// The whole of a file of /proc, which may take more than one read; empty when it cannot be read.
std::string ReadWhole(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    for (ssize_t count = 0; file && (count = TEMP_FAILURE_RETRY(::read(file.Get(), buffer, sizeof buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(count));
    return text;
}

/// This process or one that it descends from: neither lets go of a lock before this one ends.
bool IsThisOrAnAncestor(pid_t pid) {
    pid_t at = ::getpid();
    for (int steps = 0; at > 0 && steps < kMostAncestors; ++steps) {
        if (at == pid)
            return true;
        at = static_cast<pid_t>(ProcFile(("/proc/" + std::to_string(at) + "/status").c_str()).Number("PPid"));
    }
    return false;
}

/// The name of the process's program, as ps shows it; empty once it has ended.
std::string CommandOf(pid_t pid) {
    std::string command = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
    if (command.ends_with('\n'))
        command.pop_back();
    return command;
}

}  // namespace

std::optional<LockHolder> FindLockHolder(FileId file) {
    std::optional<LockHolder> found;
    const std::string table = ReadWhole("/proc/locks");
    for (std::string_view rest = table; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        const std::optional<LockLine> lock = ParseLockLine(line);
        // A process in another namespace of processes is listed as 0.
        if (!lock || lock->waits || lock->kind != "FLOCK" || lock->file != file || lock->pid <= 0)
            continue;
        const bool isCaller = IsThisOrAnAncestor(lock->pid);
        if (!found || isCaller)
            found = LockHolder{.pid = lock->pid, .command = CommandOf(lock->pid), .isCaller = isCaller};
        if (isCaller)
            break;
    }
    return found;
}

}  // namespace platform

#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_calls.h"

namespace platform {

ErrorCode OpenLogFile(const std::string& path, Descriptor& file, WriteOutcome& outcome) {
    File opened;
    const ErrorCode code =
        OpenWriteTarget(path, {.start = WriteStart::Append, .keepsWhatStands = true}, opened, outcome);
    if (code == kSuccess)
        file = std::move(opened);
    return code;
}

ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, std::string_view firstBytes,
                             std::span<const FileId> keptApart, Descriptor& file, std::optional<ForeignFile>& found) {
    found.reset();
    const WriteStart begins = start == PrivateLogStart::Append ? WriteStart::Append : WriteStart::EmptyThenAppend;
    const WriteRules rules{
        .start = begins, .ownerOnly = true, .keepsWhatStands = true, .firstBytes = firstBytes, .keptApart = keptApart};
    File opened;
    WriteOutcome outcome;
    const ErrorCode code = OpenWriteTarget(path, rules, opened, outcome);
    if (outcome.found) {
        found = ForeignFile{.node = *outcome.found};
    } else if (const auto& link = outcome.refused) {
        const FoundNode node{
            .what = NodeKind::Link, .owner = link->owner, .permissions = 0777, .links = 1, .path = link->path};
        found = ForeignFile{.node = node, .refused = link};
    } else if (outcome.behindLink) {
        found = ForeignFile{.node = *outcome.behindLink};
    } else if (outcome.keptApart) {
        found = ForeignFile{.node = {.what = NodeKind::File, .owner = 0, .permissions = 0, .links = 0, .path = path},
                            .keptApart = outcome.keptApart};
    }
    if (found)
        found->descriptor = outcome.descriptor;
    if (code == kSuccess) {
        file = std::move(opened);
        return kSuccess;
    }
    // The name is not ours to keep: the log goes beside it. A name that ends in '/' names a folder, and one that leads
    // to a descriptor has only the caller's open file: neither has a beside.
    if (!found || path.ends_with('/') || outcome.descriptor)
        return code;
    const ErrorCode besideCode = CreateBeside(path, begins, opened, found->newPath);
    if (besideCode == kSuccess)
        file = std::move(opened);
    return besideCode;
}

uint64_t LogFileSize(const Descriptor& file) {
    struct stat status {};
    return ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
}

/// Where the next write of `fd` lands, or -1: the end of the file for a descriptor that appends.
off_t WritePosition(int fd, const struct stat& status) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return (flags & O_APPEND) != 0 ? status.st_size : ::lseek(fd, 0, SEEK_CUR);
}

/// Reads `bytes.size()` bytes at `at`, through `fd` or, where it is open for writing only, through the file that it is
/// open on opened again for reading.
bool ReadAt(int fd, std::string& bytes, off_t at) {
    const auto whole = [&](int from) {
        return ::pread(from, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    };
    if (whole(fd))
        return true;
    const Descriptor reader = OpenAt(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    return reader && whole(reader.Get());
}

bool EndsMidLine(int fd, std::string_view firstBytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const off_t at = WritePosition(fd, status);
    if (at <= 0)
        return false;
    std::string first(firstBytes.size(), '\0');
    if (static_cast<size_t>(at) == first.size() && ReadAt(fd, first, 0) && first == firstBytes)
        return false;
    std::string last(1, '\n');
    return ReadAt(fd, last, at - 1) && last != "\n";
}

}  // namespace platform

#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <limits>
#include <utility>

#include "platform/file_calls.h"

namespace platform {
namespace {

// Each in the order of its enumeration. O_EXCL refuses whatever has the name, a link too.
constexpr int kCreationFlags[] = {0, O_CREAT | O_EXCL | O_NOFOLLOW, O_CREAT, O_CREAT | O_TRUNC, O_TRUNC};
constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
constexpr int kAdvice[] = {POSIX_FADV_NORMAL, POSIX_FADV_RANDOM, POSIX_FADV_SEQUENTIAL};
constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};

template <class Enum>
constexpr size_t Index(Enum value) {
    return static_cast<size_t>(value);
}

/// A name that exists and is no regular file, looked at before opening, so that no device is opened at all.
ErrorCode RefuseSpecialName(const std::string& path) {
    FileStatus status;
    const ErrorCode code = StatusAt(AT_FDCWD, path, Links::Follow, status);
    if (IsNotFound(code))
        return kSuccess;
    return code ? code : status.type == FileType::Regular ? kSuccess : kAccessDenied;
}

/// Checks what was opened, as the name may have changed since it was looked at, and makes it blocking again.
ErrorCode CheckOpenedType(const Descriptor& opened, const OpenOptions& options) {
    FileStatus status;
    if (const ErrorCode code = StatusAt(opened.Get(), "", Links::Keep, status))
        return code;
    if (status.type == FileType::Folder || (options.regularOnly && status.type != FileType::Regular))
        return kAccessDenied;
    if (options.regularOnly)
        return ResultOf(::fcntl(opened.Get(), F_SETFL, ::fcntl(opened.Get(), F_GETFL) & ~O_NONBLOCK));
    return kSuccess;
}

/// A new file is for others to read, never to write: a umask only narrows this, so not even `umask 000` lets
/// another user change settings, flags or results that the program wrote.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

/// The folder part of a path, "." when it has none, and the last name.
std::pair<std::string, std::string> SplitLastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

/// The rule of the kernel's protected links, for pipes and devices too: in a folder that others may write, anyone
/// may have laid out a node, or a second name of one, so only one of the user or of the folder's owner counts.
bool MayPassThrough(const struct stat& node, const struct stat& folder) {
    const uid_t user = ::geteuid();
    if (node.st_uid != user && node.st_uid != 0)
        return false;
    const bool shared = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !shared || (node.st_nlink == 1 && (node.st_uid == user || node.st_uid == folder.st_uid));
}

/// What the link itself holds, so that a link swapped in after the look at its owner is never followed.
ErrorCode ReadLinkTarget(const Descriptor& link, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link.Get(), "", text.data(), text.size());
    if (size < 0)
        return LastError();
    if (static_cast<size_t>(size) == text.size())
        return kNameTooLong;
    text.resize(static_cast<size_t>(size));
    target = std::move(text);
    return kSuccess;
}

bool IsFifo(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISFIFO(status.st_mode);
}

bool AreOneNode(const Descriptor& opened, const struct stat& node) {
    struct stat status {};
    return ::fstat(opened.Get(), &status) == 0 && status.st_dev == node.st_dev && status.st_ino == node.st_ino;
}

}  // namespace

ErrorCode File::OpenPassThrough(const std::string& path, bool& passed) {
    passed = false;
    const auto [folderPath, name] = SplitLastName(path);
    const Descriptor folder = OpenAt(AT_FDCWD, folderPath, O_PATH | O_DIRECTORY);
    const Descriptor node = folder && !name.empty() ? OpenAt(folder.Get(), name, O_PATH | O_NOFOLLOW) : Descriptor();
    struct stat folderStatus {};
    struct stat nodeStatus {};
    if (!node || ::fstat(folder.Get(), &folderStatus) != 0 || ::fstat(node.Get(), &nodeStatus) != 0 ||
        S_ISREG(nodeStatus.st_mode) || S_ISDIR(nodeStatus.st_mode) || !MayPassThrough(nodeStatus, folderStatus))
        return kSuccess;
    passed = true;
    const bool isLink = S_ISLNK(nodeStatus.st_mode);
    std::string target = name;
    if (isLink) {
        if (const ErrorCode code = ReadLinkTarget(node, target))
            return code;
    }
    // Without blocking, as a pipe's open would wait for a reader.
    constexpr int kFlags = O_WRONLY | O_NONBLOCK;
    Descriptor opened = isLink ? OpenAt(folder.Get(), target, kFlags | O_CREAT | O_TRUNC, kNewFileMode)
                               : OpenAt(folder.Get(), name, kFlags | O_NOFOLLOW);
    if (!opened) {
        const int error = errno;
        return error == ENXIO && IsFifo(folder.Get(), target) ? kBrokenPipe : FromErrno(error, path);
    }
    if (!isLink && !AreOneNode(opened, nodeStatus))
        return kAccessDenied;
    if (::fcntl(opened.Get(), F_SETFL, ::fcntl(opened.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return LastError();
    Descriptor::operator=(std::move(opened));
    return kSuccess;
}

ErrorCode File::Open(const std::string& path, const OpenOptions& options) {
    // Linux would empty the file even for a reader.
    if (options.creation == OpenOptions::Creation::TruncateExisting && options.access == OpenOptions::Access::Read)
        return kInvalidParameter;
    if (options.regularOnly && options.creation != OpenOptions::Creation::CreateNew) {
        if (const ErrorCode code = RefuseSpecialName(path))
            return code;
    }
    const int flags = kCreationFlags[Index(options.creation)] | kAccessFlags[Index(options.access)] |
                      (options.writeThrough ? O_SYNC : 0) | (options.regularOnly ? O_NONBLOCK : 0);
    Descriptor opened = OpenAt(AT_FDCWD, path, flags, options.ownerOnly ? S_IRUSR | S_IWUSR : kNewFileMode);
    if (!opened)
        return ResultOf(opened.Get(), path);
    if (const ErrorCode code = CheckOpenedType(opened, options))
        return code;
    if (options.pattern != OpenOptions::Pattern::Unknown)
        ::posix_fadvise(opened.Get(), 0, 0, kAdvice[Index(options.pattern)]);
    Descriptor::operator=(std::move(opened));
    return kSuccess;
}

ErrorCode File::Read(void* buffer, size_t size, size_t& count) const {
    for (count = 0; count < size;) {
        const ssize_t got =
            Uninterrupted([&] { return ::read(Get(), static_cast<char*>(buffer) + count, size - count); });
        if (got <= 0)
            return ResultOf(got);
        count += static_cast<size_t>(got);
    }
    return kSuccess;
}

ErrorCode File::Seek(int64_t distance, Origin origin, int64_t& position) const {
    position = ::lseek(Get(), distance, kWhence[Index(origin)]);
    return ResultOf(position);
}

ErrorCode File::GetSize(int64_t& size) const {
    FileStatus status;
    const ErrorCode code = StatusAt(Get(), "", Links::Keep, status);
    size = status.size;
    return code;
}

ErrorCode File::Sync() const {
    return SyncDescriptor(*this);
}

ErrorCode File::TakeModeOf(const FileStatus& model) const {
    // Whoever may not give a file away may still hand it to a group of theirs.
    for (const uid_t user : {static_cast<uid_t>(model.owner), static_cast<uid_t>(-1)}) {
        if (::fchown(Get(), user, model.group) == 0)
            break;
    }
    return ResultOf(Uninterrupted([&] { return ::fchmod(Get(), model.permissions); }));
}

ErrorCode FileView::Prepare(const File& file, Mode mode, uint64_t end) {
    int64_t size = 0;
    if (const ErrorCode code = file.GetSize(size))
        return code;
    const int access = ::fcntl(file.Get(), F_GETFL) & O_ACCMODE;
    if (access == O_WRONLY || (access == O_RDONLY && mode == Mode::ReadWrite))
        return kAccessDenied;
    if (end <= static_cast<uint64_t>(size))
        return kSuccess;
    if (mode != Mode::ReadWrite || end > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return kInvalidParameter;
    // Real blocks rather than a hole, so that a full disk is an error now and no crash later.
    int error = EINTR;
    while (error == EINTR)
        error = ::posix_fallocate(file.Get(), size, static_cast<off_t>(end) - size);
    return FromErrno(error);
}

ErrorCode FileView::Map(const File& file, Mode mode, uint64_t offset, size_t size) {
    Unmap();
    void* const data =
        ::mmap(nullptr, size, mode == Mode::Read ? PROT_READ : PROT_READ | PROT_WRITE,
               mode == Mode::CopyOnWrite ? MAP_PRIVATE : MAP_SHARED, file.Get(), static_cast<off_t>(offset));
    if (data == MAP_FAILED)
        return LastError();
    m_data = data;
    m_size = size;
    return kSuccess;
}

ErrorCode FileView::Unmap() {
    void* const data = std::exchange(m_data, nullptr);
    return data ? ResultOf(::munmap(data, std::exchange(m_size, 0))) : kSuccess;
}

}  // namespace platform

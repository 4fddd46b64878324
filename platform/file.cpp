#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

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

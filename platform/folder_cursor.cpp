/*
 * Walks a folder tree by an open descriptor of the folder it stands in, looking names up from
 * there instead of by whole paths. m_trail holds the ids from the starting folder down to that
 * one, and Enter and Leave move both together through StepTo. GetStatus gives the id that Enter
 * checks the folder against.
 */
#include "platform/folder_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_calls.h"

namespace platform {

ErrorCode FolderCursor::Open(const std::string& folder) {
    m_folder = OpenAt(AT_FDCWD, folder, O_PATH | O_DIRECTORY);
    if (!m_folder)
        return ResultOf(m_folder.Get(), folder);
    FileStatus status;
    const ErrorCode code = StatusAt(m_folder.Get(), "", Links::Keep, status);
    m_trail = {status.id};
    return code;
}

ErrorCode FolderCursor::GetStatus(const std::string& name, FileStatus& status) const {
    if (const ErrorCode code = StatusAt(m_folder.Get(), name, Links::Keep, status))
        return code;
    // Older kernels do not flag a mount point.
    status.isMountPoint |= status.type == FileType::Folder && status.id.device != m_trail.back().device;
    return kSuccess;
}

ErrorCode FolderCursor::List(std::vector<std::string>& names) const {
    // An O_PATH descriptor cannot be read, so the folder is named again as "." for the listing.
    return ListAt(m_folder.Get(), ".", names);
}

ErrorCode FolderCursor::MakeWritable(const std::string& name, const FileStatus& status) const {
    // Adds only what the owner lacks: 0550 becomes 0750. Another owner's entry is left alone and
    // reported as success.
    if ((status.permissions & S_IRWXU) == S_IRWXU || status.owner != ::geteuid())
        return kSuccess;
    return ResultOf(::fchmodat(m_folder.Get(), name.c_str(), status.permissions | S_IRWXU, AT_SYMLINK_NOFOLLOW));
}

ErrorCode FolderCursor::Enter(const std::string& name, const FileStatus& status) {
    const ErrorCode code = StepTo(name, status.id);
    if (code == kSuccess)
        m_trail.push_back(status.id);
    return code;
}

ErrorCode FolderCursor::Leave() {
    // With ids A, B, C on the trail, ".." must be B, at index 1; with one id left the cursor is at
    // its start and stays.
    const ErrorCode code = m_trail.size() > 1 ? StepTo("..", m_trail[m_trail.size() - 2]) : kInvalidParameter;
    if (code == kSuccess)
        m_trail.pop_back();
    return code;
}

ErrorCode FolderCursor::RemoveFile(const std::string& name) const {
    return ResultOf(Uninterrupted([&] { return ::unlinkat(m_folder.Get(), name.c_str(), 0); }));
}

ErrorCode FolderCursor::RemoveFolder(const std::string& name) const {
    return ResultOf(Uninterrupted([&] { return ::unlinkat(m_folder.Get(), name.c_str(), AT_REMOVEDIR); }));
}

ErrorCode FolderCursor::StepTo(const std::string& name, const FileId& expected) {
    Descriptor next = OpenAt(m_folder.Get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (!next)
        return ResultOf(next.Get(), name);
    FileStatus status;
    if (const ErrorCode code = StatusAt(next.Get(), "", Links::Keep, status))
        return code;
    // The name may lead elsewhere by now. m_folder changes only after this check, so a failed step
    // leaves the cursor where it was.
    if (status.id != expected)
        return kPathNotFound;
    m_folder = std::move(next);
    return kSuccess;
}

}  // namespace platform

/*
 * Copies single files and whole trees within and between the disk and the cloud. A tree is walked
 * from the top: CopyFolder makes a folder, CopyChildren lists it and hands its entries on to
 * CopyFolder or CopyLeaf, and Finish settles owner and sync of what was made on the disk. The
 * source's status travels down with the calls, and an empty file id in it marks a cloud source.
 * Names that were free before are noted in m_made, from which RemoveWhatWasMade undoes a failed
 * copy.
 */
#include "std/io/copy.h"

#include "std/conv/conv.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/delete.h"
#include "std/io/file_errors.h"
#include "std/io/file_info.h"
#include "std/io/listing.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/trc/trace.h"

namespace ZQSTD_IO {
namespace {

using platform::FileStatus;
using platform::FileType;
using platform::Links;
using ZQSTD::kModule;
using ZQSTD::WideToAnsi;

std::wstring AsFolder(const std::wstring& path) {
    return path.ends_with(L'/') ? path : path + L'/';
}

// RefuseIfWithin compares these keys by prefix, hence the separator at the end: 'd/ab' begins with
// 'd/a', but 'd/ab/' does not begin with 'd/a/'.
std::wstring CloudKey(const std::wstring& path) {
    return ZQCLOUDSTG::GetBlobPath(AsFolder(path).c_str(), nullptr);
}

FileStatus DiskStatus(const std::wstring& path, Links links) {
    FileStatus status;
    ZQIO_THROW_IF_FAILED(platform::GetFileStatus(WideToAnsi(path), links, status));
    return status;
}

/// The cloud keeps nothing of a status but the type.
FileStatus CloudStatus(bool isFolder) {
    return {.id = {}, .type = isFolder ? FileType::Folder : FileType::Regular};
}

// CloudStatus leaves the id empty, so such a status has no owner or permissions worth applying.
bool IsFromDisk(const FileStatus& status) {
    return status.id != platform::FileId();
}

// At least one of the paths must be a cloud path, as CopyFile ensures; two disk paths would end up
// in the first branch.
void CopyWithCloud(const std::wstring& from, const std::wstring& to) {
    const auto storage = GetHashedStorage();
    if (!IsCloudPath(from))
        storage->CopyFileDiskToCloud(from.c_str(), to.c_str(), true, nullptr);
    else if (!IsCloudPath(to))
        storage->CopyFileCloudToDisk(from.c_str(), to.c_str(), true, nullptr);
    else
        storage->CopyFileCloudToCloud(from.c_str(), to.c_str(), true, nullptr);
}

void CopyFile(const std::wstring& from, const std::wstring& to) try {
    ZQSTD_TRACE(4, kModule, L"%hs: '%ls' -> '%ls', bOverwrite=%u", "ZQSTD_CopyFile2", from, to, true);
    if (IsCloudPath(from) || IsCloudPath(to))
        CopyWithCloud(from, to);
    else
        ZQIO_THROW_IF_FAILED(platform::CopyFile(WideToAnsi(from), WideToAnsi(to)));
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileCopy, from.c_str(), to.c_str());
}

void CopyNode(const std::wstring& from, const std::wstring& to) try {
    // Only a disk source gets here, since CloudStatus knows just folders and regular files. The
    // cloud takes no links or other special entries.
    ZQIO_THROW_IF_FAILED(IsCloudPath(to) ? platform::kNotSupported
                                         : platform::CopyNode(WideToAnsi(from), WideToAnsi(to)));
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileCopy, from.c_str(), to.c_str());
}

/// Frees the disk name `to` unless a regular file is to be written over another, so that no copy goes through a link
/// that was lying there. True when something had the name.
bool MakeRoom(const std::wstring& to, const FileStatus& source) {
    FileStatus target;
    // Any failure to read the status counts as a free name, not only a missing entry.
    if (platform::GetFileStatus(WideToAnsi(to), Links::Keep, target) != platform::kSuccess)
        return false;
    // The same id means that both names lead to one file, for instance as hard links. This has to
    // be found out before the removal below, which could otherwise cost the source.
    if (target.id == source.id)
        ZQIO_THROW_IF_FAILED(platform::kInvalidParameter);
    if (target.type != FileType::Regular || source.type != FileType::Regular)
        ZQIO_THROW_IF_FAILED(platform::RemoveFile(WideToAnsi(to)));
    return true;
}

/// True when the folder is new. It is private until it is filled and given the source's permissions.
bool MakeFolder(const std::wstring& to, const FileStatus& source) {
    // Only a disk source has permissions that CopyFolder can set afterwards, so only then is the
    // folder made private at first.
    const platform::ErrorCode code = platform::CreateFolder(WideToAnsi(to), IsFromDisk(source));
    // A folder that exists already is filled further. The false result keeps it out of m_made and
    // leaves its permissions and owner alone.
    if (code != platform::kFileExists)
        ZQIO_THROW_IF_FAILED(code);
    else if (DiskStatus(to, Links::Keep).type != FileType::Folder)
        ZQSTD_THROW(ZQSTD::ErrNotADirectory);
    return code == platform::kSuccess;
}

void CreateParents(std::wstring path) {
    ZQSTD::TrimTrailingSlashes(path);
    // With false the parents are made on the disk, even if the target is a cloud path. The last
    // part of the path is left to the caller.
    if (const std::wstring parent = ZQSTD::FolderPart(path); !parent.empty())
        ZQSTD_CreatePath3(parent.c_str(), false);
}

}  // namespace

void RefuseIfWithin(const std::wstring& path, const std::wstring& other) {
    // Keys are compared only when both paths are in the cloud; every other pair is judged by the
    // disk's folders.
    const bool isWithin = IsCloudPath(path) && IsCloudPath(other)
                              ? CloudKey(path).starts_with(CloudKey(other))
                              : platform::IsWithinFolder(WideToAnsi(path), WideToAnsi(other));
    if (isWithin)
        ZQIO_THROW_IF_FAILED(platform::kInvalidParameter);
}

void TreeCopier::CopyEntry(const std::wstring& from, const std::wstring& to) {
    const FileStatus source =
        IsCloudPath(from) ? CloudStatus(ZQSTD_IsDirectory(from.c_str())) : DiskStatus(from, Links::Keep);
    if (source.type == FileType::Folder)
        CopyContents(from, to);
    else
        CopyLeaf(from, to, source);
}

void TreeCopier::CopyContents(const std::wstring& from, const std::wstring& to) {
    // The separator and Links::Follow give the status of the folder behind a link, so that the
    // copy gets that folder's permissions and not the link's.
    const FileStatus source =
        IsCloudPath(AsFolder(from)) ? CloudStatus(true) : DiskStatus(AsFolder(from), Links::Follow);
    // This comes before anything is created: a target inside the source could turn up in the
    // source's own listing and be copied into itself again and again.
    RefuseIfWithin(to, from);
    CreateParents(to);
    // With the separator, a link that the caller names as the target is followed.
    CopyFolder(from, AsFolder(to), source);
}

void TreeCopier::Copy(const std::wstring& from, const std::wstring& to, const FileStatus& source) {
    if (source.type == FileType::Folder)
        CopyFolder(from, to, source);
    else
        CopyLeaf(from, to, source);
}

void TreeCopier::CopyFolder(const std::wstring& from, const std::wstring& to, const FileStatus& source) {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_CopyPath  from - '%ls' to - '%ls'\n", from, to);
    // A cloud folder comes with its first file; the disk holds only its parent.
    const bool isInCloud = IsCloudPath(AsFolder(to));
    CreateDiskFolderOfCloudPath(to.c_str());
    const bool isNew = !isInCloud && MakeFolder(to, source);
    // Noted before the children are copied, so that a failure among them also takes this folder
    // back.
    if (isNew)
        m_made.push_back(to);
    CopyChildren(AsFolder(from), AsFolder(to));
    // The permissions wait until the folder is full, because a source without write permission
    // would otherwise keep its own children out of the copy.
    if (isNew && IsFromDisk(source))
        ZQIO_THROW_IF_FAILED(platform::SetPermissions(WideToAnsi(to), source.permissions));
    if (isNew)
        Finish(to, source);
}

void TreeCopier::CopyChildren(const std::wstring& from, const std::wstring& to) {
    if (IsCloudPath(from)) {
        std::vector<std::wstring> names;
        ZQSTD_GetFilesByMask(from + L'*', names);
        for (const std::wstring& name : names)
            CopyLeaf(from + name, to + name, CloudStatus(false));
        ZQSTD_GetDirsByMask(from + L'*', names);
        for (std::wstring& name : names) {
            // CopyFolder takes the name without a separator and adds one itself where it needs it.
            ZQSTD::TrimTrailingSlashes(name);
            CopyFolder(from + name, to + name, CloudStatus(true));
        }
        return;
    }
    std::vector<std::string> names;
    // The names are all read before the first copy, so entries that appear in the folder meanwhile
    // are not visited.
    ZQIO_THROW_IF_FAILED(platform::ListFolder(WideToAnsi(from), names));
    for (const std::string& nativeName : names) {
        const std::wstring name = ZQSTD::AnsiToWide(nativeName);
        // With Links::Keep a link inside the tree is copied as a link, so the walk cannot leave
        // the tree or run in a circle through one.
        Copy(from + name, to + name, DiskStatus(from + name, Links::Keep));
    }
}

void TreeCopier::CopyLeaf(const std::wstring& from, const std::wstring& to, const FileStatus& source) {
    const bool isInCloud = IsCloudPath(to);
    // Asked before the copy, as a new file cannot be told from an overwritten one afterwards. A
    // name that MakeRoom has just freed still counts as existing, so its replacement is not
    // removed after a failure.
    const bool existed = isInCloud ? ZQSTD_IfExists3(to.c_str(), true) : MakeRoom(to, source);
    if (source.type == FileType::Regular)
        CopyFile(from, to);
    else
        CopyNode(from, to);
    if (!existed)
        m_made.push_back(to);
    // Finish works with disk calls, which have no meaning for a cloud path.
    if (!isInCloud)
        Finish(to, source);
}

void TreeCopier::Finish(const std::wstring& to, const FileStatus& source) const {
    // No result is looked at: a user who may not give files away still gets the copy.
    if (m_purpose != Purpose::Copy && IsFromDisk(source))
        platform::TrySetOwner(WideToAnsi(to), source.owner, source.group);
    // A folder gets here after its children, so its sync covers the entries made in it.
    if (m_purpose == Purpose::WriteThroughMove)
        ZQIO_THROW_IF_FAILED(platform::SyncPath(WideToAnsi(to)));
}

void TreeCopier::RemoveWhatWasMade() noexcept {
    // The list is emptied first, so a second call removes nothing. Folders stand before their
    // contents: removing one takes everything in it along, and DeletePath then merely returns
    // false for the entries that follow.
    for (const std::wstring& path : std::exchange(m_made, {})) {
        try {
            // A disk path goes to the exact variant, because ZQSTD_DeletePath2 would pass it
            // through WithSlashes although a listed name may contain a '\'.
            if (IsCloudPath(path))
                ZQSTD_DeletePath2(path.c_str(), true);
            else
                ZQSTD::DeletePath(path, true);
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule);
        }
    }
}

}  // namespace ZQSTD_IO

void ZQSTD_CopyFile2(const wchar_t* szwExistingFileName, const wchar_t* szwNewFileName) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwExistingFileName), szwExistingFileName);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwNewFileName), szwNewFileName);
    // The caller's separators are settled here, once; the functions inside take only '/' for one.
    ZQSTD_IO::CopyFile(ZQSTD_IO::WithSlashes(szwExistingFileName), ZQSTD_IO::WithSlashes(szwNewFileName));
}

void ZQSTD_CopyPath2(const wchar_t* szwFromFolderPath, const wchar_t* szwToFolderPath) try {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFromFolderPath), szwFromFolderPath);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwToFolderPath), szwToFolderPath);
    ZQSTD_IO::TreeCopier(ZQSTD_IO::TreeCopier::Purpose::Copy)
        .CopyContents(ZQSTD_IO::WithSlashes(szwFromFolderPath), ZQSTD_IO::WithSlashes(szwToFolderPath));
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(ZQSTD::kModule, {5, 3});
}

bool ZQSTD_IO::StatusOfModel(const std::wstring& original, platform::FileStatus& status) {
    if (IsCloudPath(original))
        return false;
    const platform::ErrorCode code = platform::GetFileStatus(NativePath(original), platform::Links::Follow, status);
    if (platform::IsNotFound(code))
        return false;
    ZQIO_THROW_IF_FAILED(code);
    return true;
}

void ZQSTD::KeepFileMode(const std::wstring& original, const std::wstring& replacement) try {
    platform::FileStatus status;
    if (ZQSTD_IO::IsCloudPath(replacement) || !ZQSTD_IO::StatusOfModel(original, status))
        return;
    // The owner goes first, because on Linux a change of owner can clear the set-user-id and
    // set-group-id bits of a mode that was set before it.
    platform::TrySetOwner(ZQSTD_IO::NativePath(replacement), status.owner, status.group);
    ZQIO_THROW_IF_FAILED(platform::SetPermissions(ZQSTD_IO::NativePath(replacement), status.permissions));
} catch (...) {
    ZQIO_RETHROW(LocFileAccess, replacement.c_str());
}

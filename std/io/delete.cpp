/*
 * Deletes files, folders and trees, on the disk or through the hashed storage for cloud paths. On
 * the disk a missing name is no error and gives false, while other failed removals throw or, where
 * the caller asks for it, are only traced. TreeRemover walks a tree with a folder cursor and
 * removes entries by their names in the cursor's current folder: Visit removes an entry or enters
 * it, and LeaveAndRemoveFolder goes back up and removes the emptied folder. The cursor, m_folder
 * and m_levels describe the same place and have to change together.
 */
#include "std/io/delete.h"

#include "platform/folder_cursor.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/file_errors.h"
#include "std/io/file_info.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/io/retry.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

using platform::ErrorCode;
using ZQSTD_IO::CallKind;
using ZQSTD_IO::FileCall;

constexpr uint32_t kNotEmptyWaitMs = 1000;

/// False when the call found nothing under the name; any other failure throws.
bool Found(ErrorCode code) {
    if (platform::IsNotFound(code))
        return false;
    ZQIO_THROW_UNMAPPED_IF_FAILED(code);
    return true;
}

bool RemoveFileWithRetries(const FileCall& remove, const std::wstring& path) {
    return Found(ZQSTD_IO::RetryWin32Call(remove, CallKind::Change, path));
}

bool RemoveFolderWithRetries(const FileCall& remove, const std::wstring& path) {
    ErrorCode code = ZQSTD_IO::RetryWin32Call(remove, CallKind::Change, path);
    // A folder that is still not empty after the usual retries gets one more round after a second.
    // If that ends with kDirNotEmpty too, Found throws it.
    if (code == platform::kDirNotEmpty) {
        ZQSTD_Sleep(kNotEmptyWaitMs);
        code = ZQSTD_IO::RetryWin32Call(remove, CallKind::Change, path);
    }
    return Found(code);
}

void TraceUnlink(TraceArg path) {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_Unlink2('%ls')\n", path);
}

void TraceRemoveDirectory(TraceArg path) {
    ZQSTD_TRACE(3, kModule, L"ZQSTD_RemoveDirectory('%ls', %u)\n", path, 1);
}

/// One folder that is being emptied.
struct delpath_data_t {
    // Needed again once the folder is empty, to remove it from its parent and to shorten m_folder.
    std::string name;
    std::vector<std::string> entries;
    // The index of the entry to visit next; when it equals the size of entries, the folder is
    // done.
    size_t next = 0;
};

/// Deletes a tree from the bottom up. Its levels are on a stack of its own, so no depth is too great.
class TreeRemover {
public:
    explicit TreeRemover(bool bestEffort) : m_bestEffort(bestEffort) {}

    bool Remove(std::string path) {
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        // 'a/b//' has become 'a/b' by now and is split into the folder 'a/' and the name 'b'.
        // Without a '/' rfind gives npos, npos + 1 is 0, and the folder stays empty. For '/' the
        // name is empty, which is refused below.
        m_folder = path.substr(0, path.rfind('/') + 1);
        const std::string name = path.substr(m_folder.size());
        // The folder that such a name stands for cannot be removed through it, so it is not emptied either.
        if (name.empty() || name == "." || name == "..")
            ZQIO_THROW_UNMAPPED_IF_FAILED(platform::kInvalidParameter);
        // The added '.' turns an empty folder into the current one. Only a missing parent or top
        // entry gives false; entries that vanish further down are passed over.
        if (!Found(m_cursor.Open(m_folder + '.')) || !Visit(name))
            return false;
        while (!m_levels.empty()) {
            // Visit may push a level, which can move the vector's elements and leave this
            // reference dangling. That is why it gets a copy of the name and why the reference is
            // fetched anew in each round.
            delpath_data_t& level = m_levels.back();
            if (level.next == level.entries.size())
                LeaveAndRemoveFolder();
            else
                Visit(std::string(level.entries[level.next++]));
        }
        return true;
    }

private:
    /// Removes the entry, or enters it when it is a folder. False when it is missing.
    bool Visit(const std::string& name) {
        platform::FileStatus status;
        if (!Found(m_cursor.GetStatus(name, status)))
            return false;
        // Whatever is mounted here is neither entered nor removed. A strict deletion ends with the
        // error; best effort leaves the mount point, and with it the folders above, in place.
        if (status.isMountPoint)
            Settle(platform::kSharingViolation);
        else if (status.type == platform::FileType::Folder)
            EnterFolder(name, status);
        else
            RemoveFile(name);
        return true;
    }

    void EnterFolder(const std::string& name, const platform::FileStatus& status) {
        // Entries can be removed only from a folder that is writable, so this comes before the
        // folder is entered. A failure in this method throws even at best effort, as only removals
        // go through Settle.
        ZQIO_THROW_UNMAPPED_IF_FAILED(m_cursor.MakeWritable(name, status));
        ZQIO_THROW_UNMAPPED_IF_FAILED(m_cursor.Enter(name, status));
        m_folder += name + '/';
        m_levels.push_back({name, {}});
        ZQIO_THROW_UNMAPPED_IF_FAILED(m_cursor.List(m_levels.back().entries));
    }

    void LeaveAndRemoveFolder() {
        // Moved out first, since pop_back destroys the level that holds it.
        const std::string name = std::move(m_levels.back().name);
        m_levels.pop_back();
        // Cuts off the name and its '/': 'a/b/' has 4 characters, and without 'b' and the
        // separator 2 remain, 'a/'.
        m_folder.resize(m_folder.size() - name.size() - 1);
        // The folder is removed by its name in the parent, so the cursor has to be back there
        // first.
        ZQIO_THROW_UNMAPPED_IF_FAILED(m_cursor.Leave());
        const auto remove = [&] { return m_cursor.RemoveFolder(name); };
        // Best effort makes a single attempt, without the retries and the wait for an emptying
        // folder.
        if (m_bestEffort)
            return Settle(remove());
        TraceRemoveDirectory(m_folder + name);
        RemoveFolderWithRetries(remove, AnsiToWide(m_folder + name));
    }

    void RemoveFile(const std::string& name) {
        const auto remove = [&] { return m_cursor.RemoveFile(name); };
        if (m_bestEffort)
            return Settle(remove());
        TraceUnlink(m_folder + name);
        RemoveFileWithRetries(remove, AnsiToWide(m_folder + name));
    }

    /// A failed removal ends a strict deletion; best effort traces it and goes on.
    void Settle(ErrorCode code) const try { ZQIO_THROW_UNMAPPED_IF_FAILED(code); } catch (...) {
        if (!m_bestEffort)
            throw;
        ZQERR_TRACE_CAUGHT(kModule, {5, 2});
    }

    const bool m_bestEffort;
    platform::FolderCursor m_cursor;
    std::string m_folder;  ///< The cursor's path, for messages.
    std::vector<delpath_data_t> m_levels;
};

}  // namespace

bool DeletePath(const std::wstring& exactPath, bool bBestEffort) try {
    return TreeRemover(bBestEffort).Remove(WideToAnsi(exactPath));
} catch (...) {
    ZQIO_RETHROW_AT(3, LocDirectoryDelete, exactPath.c_str());
}

// Clears the way for a new file. The status is that of the name itself, so a link, pipe, device or
// folder on the disk stays. Failures are traced and not thrown, so the destructor of TargetFile
// can call this too.
void UnlinkBeforeWrite(const std::wstring& path) try {
    platform::FileStatus status;
    platform::GetFileStatus(ZQSTD_IO::NativePath(path), platform::Links::Keep, status);
    if (status.type == platform::FileType::Regular || ZQSTD_IO::IsCloudPath(path))
        ZQSTD_Unlink3(path.c_str(), false, true);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

}  // namespace ZQSTD

bool ZQSTD_Unlink3(const wchar_t* szwFileName, bool bThrow, bool bCloudAware) {
    ZQSTD::TraceUnlink(szwFileName);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFileName), szwFileName);
    try {
        // With bCloudAware false the path is taken as a disk file even if it matches a cloud
        // pattern.
        if (bCloudAware && ZQSTD_IO::IsCloudPath(szwFileName))
            return ZQSTD_IO::GetHashedStorage()->RemoveFileCloud(szwFileName, bThrow);
        const std::string path = ZQSTD_IO::NativePath(szwFileName);
        return ZQSTD::RemoveFileWithRetries([&] { return platform::RemoveFile(path); }, szwFileName);
    } catch (...) {
        if (bThrow)
            ZQIO_RETHROW_AT(3, ZQSTD::LocFileDelete, szwFileName);
        // Without bThrow the result false can mean a missing file as well as a failed removal;
        // only the trace tells them apart.
        ZQERR_TRACE_CAUGHT(ZQSTD::kModule, {5});
        return false;
    }
}

bool ZQSTD_RemoveDirectory(const wchar_t* szwDir) try {
    ZQSTD::TraceRemoveDirectory(szwDir);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwDir), szwDir);
    // A cloud folder exists only through its files, so there is nothing to remove once it is
    // empty.
    if (ZQSTD_IO::IsCloudPath(szwDir)) {
        if (!ZQSTD_IsEmptyDirectory(szwDir))
            ZQSTD_THROW(ZQSTD::ErrDirectoryNotEmpty);
        return true;
    }
    const std::string path = ZQSTD_IO::NativePath(szwDir);
    return ZQSTD::RemoveFolderWithRetries([&] { return platform::RemoveFolder(path); }, szwDir);
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocDirectoryDelete, szwDir);
}

bool ZQSTD_DeletePath2(const wchar_t* szPath, bool bBestEffort) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szPath), szPath);
    ZQSTD_TRACE(2, ZQSTD::kModule, L"%hs('%ls', %d)\n", "ZQSTD_DeletePath2", szPath, bBestEffort);
    // DeletePath takes its path as exact, so the separators are settled here.
    const bool deleted = ZQSTD_IO::IsCloudPath(szPath) ? ZQSTD_IO::GetHashedStorage()->RemovePath(szPath, bBestEffort)
                                                       : ZQSTD::DeletePath(ZQSTD_IO::WithSlashes(szPath), bBestEffort);
    ZQSTD_TRACE(2, ZQSTD::kModule, L"%hs('%ls', %d) returns %d", "ZQSTD_DeletePath2", szPath, bBestEffort, deleted);
    return deleted;
}

/*
 * Derives the names of a storage's files and changes those files by renames and deletions whose
 * order leaves readers old or new data at each step. The rank of the names carries the state: a
 * previous copy outranks the main file, and the backup comes last. A replacement is created under
 * the temporary name, given its mode, written and closed before it is renamed. The free functions
 * below supply those steps to this type and to the code that transfers storages.
 */
#include "zaz/prss/storage_files.h"

#include "platform/file_system.h"
#include "std/io/cloud_path.h"
#include "std/io/file_info.h"
#include "std/io/operations.h"
#include "std/io/path.h"

namespace ZQPRSS {
namespace {

std::wstring MakePath(const std::wstring& folder, const std::wstring& name, const std::wstring& extension) {
    std::wstring path;
    ZQSTD_MakePath(folder, name, extension, path);
    return path;
}

// A path whose status cannot be read gives false, so two missing files do not count as one.
bool IsOneInode(const std::wstring& first, const std::wstring& second) {
    platform::FileStatus left, right;
    return platform::GetFileStatus(ZQSTD_IO::NativePath(first), platform::Links::Follow, left) == platform::kSuccess &&
           platform::GetFileStatus(ZQSTD_IO::NativePath(second), platform::Links::Follow, right) ==
               platform::kSuccess &&
           left.id == right.id;
}

}  // namespace

StorageFiles::StorageFiles(const std::wstring& fileName, bool bDontFlush)
    : main(fileName), temporary(fileName), inCloud(ZQSTD_IO::IsCloudPath(fileName)), dontFlush(bDontFlush) {
    std::wstring folder, name, extension;
    ZQSTD_SplitPath(fileName, folder, name, extension);
    lock = MakePath(folder, name, L".lck");
    if (inCloud)
        return;
    // SplitPath leaves the dot on the extension. For set.dat the names are set.lck, ~set.dat~,
    // ~set.~dat~2 and ~1set.~1dat~1; for a plain `set` the last three are ~set~, ~set.~2 and
    // ~1set.~1~1.
    const std::wstring bareExtension = extension.empty() ? extension : extension.substr(1);
    previous = MakePath(folder, L"~" + name, extension + L"~");
    backup = MakePath(folder, L"~" + name, extension.empty() ? L".~2" : L".~" + bareExtension + L"~2");
    temporary = MakePath(folder, L"~1" + name, L".~1" + bareExtension + L"~1");
}

// The answer holds only until the next rename or deletion, so it is asked anew where it matters.
const std::wstring& StorageFiles::Current() const {
    return FileExists(previous) ? previous : main;
}

// With main A, backup Z and image B: A becomes the previous copy, B the main file, and then A
// replaces Z as the backup.
void StorageFiles::Commit(const Image& image) const {
    ZQSTD::CAutoPtr<ZQSTD::File> file = CreatePrivateFile(temporary, dontFlush);
    // Has to precede the renames, while Current still names the data being replaced.
    PassModeTo(file);
    WriteImage(image, file);
    FinishFile(file, dontFlush);
    if (inCloud)
        return;

    // A previous copy that is already there, after an interruption or RestoreBackup, is the data
    // in force, and the main file behind it is expendable. Renaming main over it would lose that
    // data.
    if (FileExists(previous))
        DeleteIfExists(main);
    else if (FileExists(main))
        Rename(main, previous);
    // The new main file is still hidden if there is a previous copy.
    Rename(temporary, main);

    // This one rename is the switch: it uncovers the new main file and turns the old data into the
    // backup. Without old data, a leftover backup has nothing to do with the new image and goes.
    if (FileExists(previous))
        Rename(previous, backup);
    else
        DeleteIfExists(backup);
}

bool StorageFiles::RestoreBackup() const {
    if (!FileExists(backup))
        return false;
    // The damaged previous copy steps back to main, which frees its name for the backup. The main
    // file can go first, since readers were not taking it. The next Commit then treats the
    // restored copy as the data.
    if (FileExists(previous)) {
        DeleteIfExists(main);
        Rename(previous, main);
    }
    Rename(backup, previous);
    return true;
}

void StorageFiles::Delete() const {
    // What readers take first goes last, or an interruption would uncover other data.
    for (const std::wstring* file : {&backup, &temporary, &main, &previous})
        DeleteIfExists(*file);
}

void StorageFiles::PassModeTo(ZQSTD::File* replacement) const {
    // The backup decides only when there is no data file. With neither, the replacement keeps the
    // mode it was created with.
    const std::wstring& current = Current();
    if (FileExists(current))
        ZQSTD::KeepFileMode(current, replacement);
    else if (FileExists(backup))
        ZQSTD::KeepFileMode(backup, replacement);
}

void StorageFiles::Rename(const std::wstring& from, const std::wstring& to) const {
    ZQSTD_RenameFileEx2(from.c_str(), to.c_str(), dontFlush, true);
}

bool FileExists(const std::wstring& path) {
    return !path.empty() && ZQSTD_IfExists3(path.c_str(), true);
}

void DeleteIfExists(const std::wstring& path) {
    if (!path.empty())
        ZQSTD_Unlink3(path.c_str(), true, true);
}

bool NamesSameFile(const std::wstring& first, const std::wstring& second) {
    if (ZQSTD_IO::IsCloudPath(first) && ZQSTD_IO::IsCloudPath(second))
        return ZQSTD_IO::NormalizePath(first.c_str()) == ZQSTD_IO::NormalizePath(second.c_str());
    // Covers files that do not exist yet: equal names in folders that are one inode, as when one
    // folder is a link to the other. The added dot makes the empty folder part of a bare name mean
    // the current folder.
    const auto folderOf = [](const std::wstring& path) { return ZQSTD::FolderPart(path) + L"."; };
    return first == second || IsOneInode(first, second) ||
           (ZQSTD::NamePart(first) == ZQSTD::NamePart(second) && IsOneInode(folderOf(first), folderOf(second)));
}

ZQSTD::CAutoPtr<ZQSTD::File> CreatePrivateFile(const std::wstring& path, bool bDontFlush) {
    const uint32_t flags = ZQSTD::kFileTemporary | (bDontFlush ? 0U : ZQSTD::kFileWriteThrough);
    // A cloud file must stay until the upload replaces it.
    if (ZQSTD_IO::IsCloudPath(path))
        return ZQSTD::OpenFile(path, ZQSTD::kCreateAlways, ZQSTD::kAccessWrite, flags, true);
    // A leftover would keep its mode, or be a link; unlinking follows no link.
    DeleteIfExists(path);
    return ZQSTD::OpenFile(path, ZQSTD::kCreateNew, ZQSTD::kAccessWrite, flags | ZQSTD::kFileRegularOnly, false);
}

ZQSTD::CAutoPtr<ZQSTD::File> OpenToRead(const std::wstring& path) {
    return ZQSTD::OpenFile(path, ZQSTD::kOpenExisting, ZQSTD::kAccessRead,
                           ZQSTD::kFileSequential | ZQSTD::kFileRegularOnly, true);
}

void FinishFile(ZQSTD::CAutoPtr<ZQSTD::File>& file, bool bDontFlush) {
    // Flushed before closing, because the callers go on to rename the file over data that is still
    // needed until then.
    if (!bDontFlush)
        file->Flush(true);
    ZQSTD::CloseTargetFile(file, file->GetFileName());
}

}  // namespace ZQPRSS

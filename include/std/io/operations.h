#pragma once

#include <string>

// Changes to the file system. Each is cloud-aware unless told otherwise, and its errors name the paths in their
// localisation. A move to another file system copies first and deletes the source last.

/// Moves a file, which replaces an existing target, or a folder, which does not.
void ZQSTD_Rename2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName);

/// Moves a file over the target in one step, and has both on the disk when it returns unless `bDontFlush`.
void ZQSTD_RenameFileEx2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName, bool bDontFlush,
                         bool bCloudAware);

/// Moves a file or a folder to a name that is free. When the move is denied, or a path is a cloud path, it copies
/// over the target and deletes instead; a failed copy then removes what it has made.
bool ZQSTD_RenamePath2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName);

/// Overwrites the target, unless that is the source itself. A new file gets the source's permissions.
void ZQSTD_CopyFile2(const wchar_t* szwExistingFileName, const wchar_t* szwNewFileName);

/// Copies a tree into a new or existing folder outside it. Links stay links.
void ZQSTD_CopyPath2(const wchar_t* szwFromFolderPath, const wchar_t* szwToFolderPath);

/// Creates the folder and its missing parents. A file in the way is ZQSTD 1210.
void ZQSTD_CreatePath3(const wchar_t* szwFullPath, bool bCloudAware);

/// True when the file was deleted. A missing one is never an error, and no failure is without `bThrow`.
bool ZQSTD_Unlink3(const wchar_t* szwFileName, bool bThrow, bool bCloudAware);

/// Removes an empty folder; false when it is missing.
bool ZQSTD_RemoveDirectory(const wchar_t* szwDir);

/// Deletes a file or a whole tree, read-only or not; false when it is missing. Follows no link and enters no mount
/// point. With `bBestEffort`, what cannot be removed is traced and left, and the result is still true.
bool ZQSTD_DeletePath2(const wchar_t* szPath, bool bBestEffort);

namespace ZQSTD {

/// The delete that precedes writing `path` anew. It removes a regular or a cloud file only, so a device, a pipe and
/// a link stay to be written through. Never throws.
void UnlinkBeforeWrite(const std::wstring& path);

/// Gives the disk file `replacement` the permissions of `original` and, as far as allowed, its owner. Does nothing
/// when `original` is missing or either is a cloud path. By name, and so only for a folder that nobody else may
/// write; the overload in std/io/file.h works on the open file.
void KeepFileMode(const std::wstring& original, const std::wstring& replacement);

}  // namespace ZQSTD

namespace ZQSTD_IO {

/// For a path inside a cloud folder, creates the disk folder that holds it.
void CreateDiskFolderOfCloudPath(const wchar_t* szwFullPath);

}  // namespace ZQSTD_IO

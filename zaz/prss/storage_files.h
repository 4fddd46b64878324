#pragma once

#include <string>

#include "zaz/prss/storage_image.h"

namespace ZQPRSS {

/// The files of one storage, and the changes to them that keep it whole if the process dies between any two steps.
/// The caller holds the storage's lock.
///
/// Readers take the previous copy when there is one, else the main file, and the backup when that gives no data.
/// So a new main file counts only from the moment the previous copy goes.
struct StorageFiles {
    /// With `bDontFlush`, no change waits for the disk.
    StorageFiles(const std::wstring& fileName, bool bDontFlush);

    /// The file that readers try first. It need not exist.
    const std::wstring& Current() const;

    /// Makes the image the data, and what was the data the backup.
    void Commit(const Image& image) const;

    /// Puts the backup before the damaged files. False when there is none.
    bool RestoreBackup() const;

    /// Missing files are no failure.
    void Delete() const;

    /// Gives a file that is about to replace the data the mode and the owner of that data, if there is any.
    void PassModeTo(ZQSTD::File* replacement) const;

    void Rename(const std::wstring& from, const std::wstring& to) const;

    std::wstring main;
    std::wstring previous;
    std::wstring backup;
    std::wstring temporary;
    std::wstring lock;

    /// A cloud storage is uploaded whole: it is its own temporary file, and the names of its copies are empty.
    bool inCloud;

    bool dontFlush;
};

/// False for the empty name.
bool FileExists(const std::wstring& path);

/// Throws unless the file is gone afterwards. Does nothing for the empty name.
void DeleteIfExists(const std::wstring& path);

/// True when both paths lead to one file, or would once it exists.
bool NamesSameFile(const std::wstring& first, const std::wstring& second);

/// An empty file that only its owner may read, as a storage can hold a password. On disk it replaces whatever has
/// the name, a link too, and is created anew: should a link or a pipe come back meanwhile, the creation fails and
/// writes through nothing.
ZQSTD::CAutoPtr<ZQSTD::File> CreatePrivateFile(const std::wstring& path, bool bDontFlush);

/// An existing storage file to read, also in the cloud. Anything but a regular file under its name is refused rather
/// than opened or waited for.
ZQSTD::CAutoPtr<ZQSTD::File> OpenToRead(const std::wstring& path);

/// Flushes such a file, unless `bDontFlush`, and closes it.
void FinishFile(ZQSTD::CAutoPtr<ZQSTD::File>& file, bool bDontFlush);

}  // namespace ZQPRSS

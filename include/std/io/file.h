#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/unfinished_file.h"
#include "platform/write_target.h"
#include "std/base/object.h"

namespace ZQERR {
class Error;
}

namespace ZQSTD {

enum FileCreation : uint32_t {
    kOpenExisting = 1,
    kCreateNew = 2,
    kOpenAlways = 3,
    kCreateOrTruncate = 4,
    kTruncateExisting = 5,
    kCreateAlways = 7,  ///< On disk the same as kCreateOrTruncate.
};

enum FileAccess : uint32_t {
    kAccessRead = 1,
    kAccessWrite = 2,
    kAccessReadWrite = 3,
    kAccessCopyOnWrite = 8,  ///< For File::Map only.
};

enum FileFlags : uint32_t {
    kFileRandomAccess = 0x1,
    kFileSequential = 0x2,
    kFileTemporary = 0x4,  ///< A file that this open creates is for its owner only.
    kFileWriteThrough = 0x20,
    kFileNoRetry = 0x80,       ///< One attempt, whose failure is ZQSTD 1181 with the system's number as its subcode.
    kFileRegularOnly = 0x100,  ///< A pipe or a device, also behind a link, is refused, and no pipe waited for.
};

enum SeekOrigin : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

/// A view of a file's bytes. It may outlive the file object.
class FileMapping : public ZQBase {
public:
    virtual void* GetData() = 0;
    virtual uint64_t GetSize() = 0;
};

/// An open file, device or pipe, for one thread at a time. The last reference closes it.
///
/// What is written to a cloud path stays in a local copy until Flush uploads it.
class File : public ZQBase {
public:
    /// Gives fewer bytes than asked for only at the end of the data.
    virtual uint32_t Read(void* pBuffer, uint32_t dwBuffer) = 0;

    /// Writes everything or throws.
    virtual uint32_t Write(const void* pBuffer, uint32_t dwBuffer) = 0;

    /// Takes a SeekOrigin and returns the new position.
    virtual int64_t Seek(int64_t distance, uint32_t dwMoveMethod) = 0;

    /// A pipe or a device has the size 0; see ReadToEnd.
    virtual int64_t GetSize() = 0;

    /// The path as it was given.
    virtual std::wstring GetFileName() = 0;

    /// Takes kAccessRead, kAccessReadWrite (which extends a shorter file) or kAccessCopyOnWrite. `offset` is a
    /// multiple of the page size, and a `size` of 0 means up to the end.
    virtual void Map(uint32_t dwAccess, uint64_t offset, uint32_t size, FileMapping** ppMapping) = 0;

    /// Cuts or extends the file, and moves the position there.
    virtual void SetEOF(int64_t position) = 0;

    /// True when the data has reached the disk or the cloud. Without `bThrow` a failure gives false.
    virtual bool Flush(bool bThrow) = 0;

    /// Closes the file for every holder, and throws when the system reports a lost write. Left to the last
    /// reference, such a failure is the fatal stop.
    virtual void Close() = 0;
};

/// Takes a FileCreation, a FileAccess and FileFlags. `*ppFile` is overwritten unchecked. A missing file is ZQSTD 1186
/// and a missing folder 1205. A busy file is waited for; one that may not be opened fails at once.
void FileCreate2(const wchar_t* szwPath, uint32_t dwCreation, uint32_t dwAccess, uint32_t dwFlags, bool bCloudAware,
                 File** ppFile);

/// The same with the file as the result.
CAutoPtr<File> OpenFile(const std::wstring& path, uint32_t dwCreation, uint32_t dwAccess, uint32_t dwFlags,
                        bool bCloudAware);

/// An existing file, to be read from start to end. Cloud-aware.
void OpenFileForRead(const std::wstring& wstrPath, File** ppFile);

/// Everything from the current position on, also of a pipe.
std::string ReadToEnd(File* file);

/// A new disk file to write, for a predictable name in a folder that others may write, that is to replace
/// `original`. A regular file of that name is removed first; whatever else has it, a link, a pipe or a device, stays
/// untouched and makes the creation fail. The file has the owner and permissions of `original` when that exists,
/// else the default mode. `dwFlags` are FileFlags. Not for a cloud path.
CAutoPtr<File> CreateScratchFile(const std::wstring& path, const std::wstring& original, uint32_t dwFlags);

/// ErrNotPermitted for a link that is not followed: one that the owner rule refuses, named with its owner, a
/// descriptor of another process, one of the process's own that was not open when it started, or one that the caller
/// passed open for reading only or on a folder.
[[noreturn]] void ThrowRefusedLink(const platform::RefusedLink& link);

/// Throws as TargetFile would at `path` for what is known before anything is written (platform::CheckWriteTarget): a
/// refused link or descriptor, a descriptor that is not open for writing, a missing folder on the way, a folder at
/// the name, the user's own file that may not be opened for writing, a folder where the file would be made or a node
/// replaced that the process may not change, another user's node in a sticky folder, and a file whose lock is held
/// through a descriptor of the run itself or of a process that started it (ErrBadParameter), as `flock r.xml dbexec2
/// -o r.xml` or `( flock 9; dbexec2 -o r.xml ) 9>r.xml` make it. So a run refuses such a name before it does any
/// work. A cloud path is never refused here.
struct TargetCheck {
    /// The name leads to a file, beside which numbered results go; not to a pipe, a device or a descriptor, which
    /// takes every result.
    bool beside = false;
    /// The folder that the name stands in, held for the checks of the names beside it; empty for a cloud path.
    platform::Descriptor folder;
    /// Where a link at the name leads to another name in that folder, by whatever way, that name.
    std::optional<std::wstring> besideName;
};
TargetCheck CheckTargetFile(const std::wstring& path);

/// Throws as a numbered TargetFile would at `path` (ErrBadParameter) when its lock is held through a descriptor of the
/// run itself or of a process that started it, so that a run refuses before any work a numbered result that it would
/// wait for for ever. `folder` is TargetCheck::folder of the given name, where the numbered names stand: the path is
/// not walked again. False when nothing stands at the name or it cannot be looked at, and for a cloud path.
bool CheckNumberedTargetLock(const std::wstring& path, const platform::Descriptor& folder);

/// The regular file that the trace is being written into now; none while there is none.
std::optional<platform::FileId> TraceFile();

/// A file to write at a name that the user gave, or at one numbered after it: a result. The given name is resolved by
/// platform::OpenWriteTarget, which follows only links of the user's or root's, rewrites the user's own file in place
/// (emptied: it keeps its mode, owner, group and ACL) and replaces anything else by a new file. Only the given name
/// may be a pipe, a device or a descriptor of the process (/dev/stdout, /dev/fd/N, or any other name that leads to
/// one), written as it stands, and such a descriptor only when it was open when the program started. A numbered
/// name is opened in the folder that the given name stands in, held since the given name was opened,
/// and a link, a pipe or a device there is replaced too. A link that is not followed is ErrNotPermitted, naming it.
/// One attempt; a cloud path goes to the cloud storage, which writes a draft of its own.
///
/// A regular file is held with an exclusive lock from its open until it is closed, and emptied only once held, so
/// that two runs never mix one file: an open waits for the process that holds it, saying so once on standard error
/// with the holder that the kernel names; a holder that is the run itself or started it is not waited for
/// (ErrBadParameter).
/// Until Finish, the file is unfinished (platform::UnfinishedFile): destroyed so, after a failure, it is removed or
/// emptied, and so it is when a signal or a crash ends the process meanwhile.
class TargetFile {
public:
    /// At the name that the user gave. Where `path` leads to one of `keptApart`, the files of the run that no result
    /// may go into, be it through a link or a descriptor of the process, nothing is opened or emptied, and KeptApart
    /// tells which: what stands at the name is judged when it opens, whatever the check of the arguments found there.
    /// `judgedDescriptor` is the descriptor that the check found the name to lead to, which may share its file.
    explicit TargetFile(const std::wstring& path, std::span<const platform::FileId> keptApart = {},
                        std::optional<int> judgedDescriptor = std::nullopt);

    /// At a numbered name, `path`, beside the given one, in `nameFolder`, which the TargetFile of the given name held
    /// (TakeNameFolder). An empty one, as for a cloud path, which holds no folder, has `path` walked from its start.
    /// Where `path` leads to one of `keptApart`, the files of the run that no result may go into, nothing is opened
    /// or emptied, and KeptApart tells which.
    TargetFile(const std::wstring& path, const platform::Descriptor& nameFolder,
               std::span<const platform::FileId> keptApart = {});
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    ~TargetFile();

    File* Get() const { return m_file; }

    /// Which of the files kept apart the name led to; none when the file was opened.
    std::optional<size_t> KeptApart() const { return m_keptApart; }

    /// The file that was opened, so that later results can be held apart from it; none for a stream and a cloud path.
    std::optional<platform::FileId> Identity() const { return m_identity; }

    /// True for a pipe, a device or a descriptor of the process, which keeps what was written to it. A caller may
    /// write several documents to it before Finish.
    bool IsStream() const { return m_isStream; }

    /// The folder that the given name stands in, held for the numbered names beside it; the caller takes it. Empty
    /// for a stream, a cloud path and a numbered name.
    platform::Descriptor TakeNameFolder() { return std::move(m_nameFolder); }

    /// Closes the whole file, uploading it to the cloud storage first, and throws when either fails.
    void Finish();

private:
    void Open(const platform::Descriptor* nameFolder, std::span<const platform::FileId> keptApart,
              std::optional<int> judgedDescriptor = std::nullopt);

    std::wstring m_path;
    CAutoPtr<File> m_file;
    platform::UnfinishedFile m_unfinished;
    platform::Descriptor m_nameFolder;
    bool m_isStream = false;
    bool m_inCloud = false;
    std::optional<size_t> m_keptApart;
    std::optional<platform::FileId> m_identity;
};

/// Gives the open disk file the permissions of `original` and, as far as allowed, its owner, before anything is
/// written to it. Unlike a change by name, it cannot reach another file that was swapped in under the name. Does
/// nothing when `original` is missing or either is a cloud path.
void KeepFileMode(const std::wstring& original, File* replacement);

/// The way to finish a written file: uploads it when the target is a cloud path, closes it and empties the holder.
/// Throws when either fails. A disk file is not flushed.
void CloseTargetFile(CAutoPtr<File>& pFile, const std::wstring& wstrTargetFilePath);

}  // namespace ZQSTD

namespace ZQSTD_IO {

/// Gives `error`, unless it is null, the text ZQSTD::LocFile... `id` for these names in place of an earlier one.
void SetFileErrorLocalization(ZQERR::Error* error, int id, const wchar_t* szwName1, const wchar_t* szwName2 = nullptr);

}  // namespace ZQSTD_IO

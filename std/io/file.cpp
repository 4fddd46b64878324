/*
 * Implements File on top of platform::File and opens the result files that must not pass for whole
 * when they are cut short. A cloud file is worked on in a local copy: Flush uploads it, closes the
 * copy and remembers the position, and the next use opens it again there. TargetFile opens a
 * result and counts it as unfinished until Finish has closed it; without that, its destructor
 * removes what it can. CheckTargetFile and CheckNumberedTargetLock look for refused links and
 * lasting locks beforehand, without opening the result for writing.
 */
#include "std/io/file.h"

#include <climits>
#include <exception>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "platform/write_check.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/copy.h"
#include "std/io/file_errors.h"
#include "std/io/file_layer.h"
#include "std/io/file_mapping.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/io/retry.h"
#include "std/rpt/reporter.h"
#include "std/strings/strings.h"
#include "std/time/scope_timer.h"
#include "std/trc/tracer.h"

namespace ZQSTD {
namespace {

using platform::OpenOptions;

// Taken out of the caller's access at construction, as TranslateAccess accepts only its exact
// values and would reject a code with these bits added.
constexpr uint32_t kIgnoredAccessBits = 0x4 | 0x8;
// Stands for no saved position; a real one is not negative.
constexpr int64_t kNoPosition = -1;

/// "process 1234 (dbexec2)", as /proc names it.
std::string NameOf(const std::optional<platform::LockHolder>& holder) {
    if (!holder)
        return "another process";
    const std::string process = "process " + std::to_string(holder->pid);
    return holder->command.empty() ? process : process + " (" + holder->command + ")";
}

/// Said once a file, as a run that waits for another could else pass for one that hangs.
void TellOfWait(const std::string& path, const std::optional<platform::LockHolder>& holder) {
    platform::WriteErrorOutput("The result file '" + path + "' is locked by " + NameOf(holder) +
                               "; waiting until it lets go of it.\n");
}

/// ErrBadParameter for a result whose lock no wait would get: held for the run, as `flock r.xml dbexec2 -o r.xml`
/// makes it, or by a process that /proc hides from it.
[[noreturn]] void ThrowLockedForEver(const std::string& path, const std::optional<platform::LockHolder>& holder) {
    if (!holder)
        ZQSTD_THROW_TEXT(ErrBadParameter,
                         L"The result file '%hs' is locked by a process that this run cannot see, which may be one "
                         L"that started it and lets go only after the run ends; lock another file, not the result",
                         path);
    ZQSTD_THROW_TEXT(ErrBadParameter,
                     L"The result file '%hs' is locked by %hs, which is this run or started it and lets go only after "
                     L"the run ends; lock another file, not the result",
                     path, NameOf(holder));
}

/// ErrTimeout for a result whose other holder kept it through the wait.
[[noreturn]] void ThrowStillLocked(const std::string& path, const std::optional<platform::LockHolder>& holder) {
    ZQSTD_THROW_TEXT(ErrTimeout,
                     L"The result file '%hs' is still locked by %hs after the longest wait for a file that another "
                     L"process holds, about 50 to 100 seconds (1 after an interrupt); the run waits no longer",
                     path, NameOf(holder));
}

/// The numbered names are known in advance: only the name that the user gave may be a pipe or a device.
platform::WriteRules NumberedRules() {
    // Both the check of a numbered name and its later open use these rules, so that the two judge
    // the name alike.
    return {.followsLastLink = false, .ownNodes = platform::OwnNode::Replace, .holdsAlone = true};
}

// The value must match exactly; any other combination of bits is a bad parameter.
OpenOptions::Access TranslateAccess(uint32_t dwAccess) {
    switch (dwAccess) {
    case kAccessRead:
        return OpenOptions::Access::Read;
    case kAccessWrite:
        return OpenOptions::Access::Write;
    case kAccessReadWrite:
        return OpenOptions::Access::ReadWrite;
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "dwAccess");
    }
}

OpenOptions::Creation TranslateCreation(uint32_t dwCreation) {
    switch (dwCreation) {
    case kOpenExisting:
        return OpenOptions::Creation::OpenExisting;
    case kCreateNew:
        return OpenOptions::Creation::CreateNew;
    case kOpenAlways:
        return OpenOptions::Creation::OpenAlways;
    case kCreateOrTruncate:
    case kCreateAlways:
        return OpenOptions::Creation::CreateAlways;
    case kTruncateExisting:
        return OpenOptions::Creation::TruncateExisting;
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "dwCreation");
    }
}

OpenOptions TranslateCodes(uint32_t dwCreation, uint32_t dwAccess, uint32_t dwFlags) {
    OpenOptions options;
    options.access = TranslateAccess(dwAccess);
    options.creation = TranslateCreation(dwCreation);
    // If both hints are given, random access wins.
    if (dwFlags & kFileRandomAccess)
        options.pattern = OpenOptions::Pattern::Random;
    else if (dwFlags & kFileSequential)
        options.pattern = OpenOptions::Pattern::Sequential;
    options.ownerOnly = (dwFlags & kFileTemporary) != 0;
    options.regularOnly = (dwFlags & kFileRegularOnly) != 0;
    // WaitsForDisk can switch write-through off for a file that asks for it; the same switch
    // decides whether Flush syncs.
    options.writeThrough = (dwFlags & kFileWriteThrough) && ZQSTD_IO::WaitsForDisk();
    return options;
}

}  // namespace

// An object that has been opened is in one of three states: open, with m_hFile set; parked after
// an upload, with m_hFile closed and m_savedPosition set; or closed, with neither. Handle brings a
// parked file back to the open state. Open serves disk and cloud paths, OpenTarget only disk
// paths.
class FileImpl : public File {
public:
    FileImpl(const wchar_t* path, uint32_t dwAccess, uint32_t dwFlags)
        : m_access(dwAccess & ~kIgnoredAccessBits), m_flags(dwFlags), m_path(path) {}
    ~FileImpl() override;

    void Open(uint32_t dwCreation, bool bCloudAware);

    uint32_t Read(void* pBuffer, uint32_t dwBuffer) override;
    uint32_t Write(const void* pBuffer, uint32_t dwBuffer) override;
    int64_t Seek(int64_t distance, uint32_t dwMoveMethod) override;
    int64_t GetSize() override;
    std::wstring GetFileName() override { return m_path; }
    void Map(uint32_t dwAccess, uint64_t offset, uint32_t size, FileMapping** ppMapping) override;
    void SetEOF(int64_t position) override;
    bool Flush(bool bThrow) override;
    void Close() override;

    void TakeModeOf(const std::wstring& original);

    /// Opens the disk file by platform::OpenWriteTarget or, when `nameFolder` is given, OpenWriteTargetIn.
    platform::WriteOutcome OpenTarget(const platform::WriteRules& rules, const platform::Descriptor* nameFolder);

    // Unlike Handle, this does not open a parked file again.
    const platform::File& NativeFile() const { return m_hFile; }

private:
    bool IsWritable() const { return (m_access & kAccessWrite) != 0; }
    // This also holds before the file is opened, while m_localPath is still empty, which is why
    // AwaitsUpload asks for an open handle as well.
    bool IsCloudFile() const { return m_localPath != m_path; }
    bool AwaitsUpload() const { return m_hFile && IsWritable() && IsCloudFile(); }

    void OpenLocalFile(const OpenOptions& options, uint32_t dwCreation);
    const platform::File& Handle();
    void Upload();
    void ReportIfNotUploaded() const;
    platform::ErrorCode CloseHandle();

    const uint32_t m_access;
    const uint32_t m_flags;
    platform::File m_hFile;
    const std::wstring m_path;
    // The file that is really opened: m_path itself on the disk, or the one that the hashed
    // storage names for a cloud file.
    std::wstring m_localPath;

    /// Set while a cloud file is closed after its upload.
    int64_t m_savedPosition = kNoPosition;
};

FileImpl::~FileImpl() {
    // Has to come before the close, because only an open file counts as waiting for its upload.
    ReportIfNotUploaded();
    // A lost write must not pass for success, but an error that is on its way says more than a stop would.
    if (CloseHandle() != platform::kSuccess && std::uncaught_exceptions() == 0)
        ZQSTD_FatalStop();
}

void FileImpl::Open(uint32_t dwCreation, bool bCloudAware) try {
    // The codes are translated first, so that a bad one throws before a folder is made or the
    // storage is asked for the file.
    OpenOptions options = TranslateCodes(dwCreation, m_access, m_flags);
    ZQSTD_IO::CreateDiskFolderOfCloudPath(m_path.c_str());
    m_localPath = bCloudAware && ZQSTD_IO::IsCloudPath(m_path)
                      ? ZQSTD_IO::GetHashedStorage()->OpenFileCloud(m_path.c_str(), dwCreation, m_access)
                      : m_path;
    // A reader of a cloud file gets the cached content, which other paths share and nobody may truncate.
    if (IsCloudFile() && !IsWritable() && options.creation == OpenOptions::Creation::CreateAlways)
        options.creation = OpenOptions::Creation::OpenExisting;
    OpenLocalFile(options, dwCreation);
    ZQSTD_TRACE(4, kModule, L"File opened: '%ls'", m_path);
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

void FileImpl::OpenLocalFile(const OpenOptions& options, uint32_t dwCreation) {
    const std::string nativePath = ZQSTD_IO::NativePath(m_localPath);
    // One attempt only, and the error goes out unmapped.
    if (m_flags & kFileNoRetry) {
        ZQIO_THROW_UNMAPPED_IF_FAILED(m_hFile.Open(nativePath, options));
        return;
    }
    // The trace is inside the retried call, so each failed attempt leaves its own line.
    const auto open = [&] {
        const platform::ErrorCode code = m_hFile.Open(nativePath, options);
        if (code != platform::kSuccess) {
            ZQSTD_TRACE(4, kModule,
                        L"Error 0x%X accessing the file '%ls', m_dwWin32Access=0x%X, m_dwWin32Creation=0x%X, "
                        L"m_dwWin32Flags=0x%X",
                        code, m_localPath, m_access, dwCreation, m_flags);
        }
        return code;
    };
    const auto kind = IsWritable() ? ZQSTD_IO::CallKind::OpenToWrite : ZQSTD_IO::CallKind::OpenToRead;
    ZQIO_THROW_IF_FAILED(ZQSTD_IO::RetryWin32Call(open, kind, m_localPath));
}

/// The open file; an uploaded cloud file is opened again with what it held, at the same position.
const platform::File& FileImpl::Handle() {
    if (m_savedPosition != kNoPosition) {
        // The file's original creation code could empty the content that has just been uploaded,
        // so an existing file is asked for.
        Open(kOpenExisting, true);
        // The saved position is cleared only after the open has succeeded. If the open throws, the
        // file stays parked and the next call tries again.
        int64_t position = std::exchange(m_savedPosition, kNoPosition);
        ZQIO_THROW_IF_FAILED(m_hFile.Seek(position, platform::File::Origin::Begin, position));
    }
    return m_hFile;
}

uint32_t FileImpl::Read(void* pBuffer, uint32_t dwBuffer) try {
    ZQSTD_CHECK(pBuffer || dwBuffer == 0, pBuffer);
    const platform::File& file = Handle();
    ZQSTD_ASSERT(dwBuffer < UINT_MAX);
    size_t count = 0;
    ZQIO_THROW_IF_FAILED(file.Read(pBuffer, dwBuffer, count));
    // The count may be smaller than asked for, at the end of the file for example. It fits the
    // type, as it cannot exceed dwBuffer.
    return static_cast<uint32_t>(count);
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

uint32_t FileImpl::Write(const void* pBuffer, uint32_t dwBuffer) try {
    ZQSTD_CHECK(pBuffer || dwBuffer == 0, pBuffer);
    const platform::File& file = Handle();
    ZQSTD_ASSERT(dwBuffer < UINT_MAX);
    // Either everything is written or this throws, so the result is dwBuffer in each successful
    // case.
    ZQIO_THROW_IF_FAILED(file.WriteAll(pBuffer, dwBuffer));
    return dwBuffer;
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

int64_t FileImpl::Seek(int64_t distance, uint32_t dwMoveMethod) try {
    using Origin = platform::File::Origin;
    // dwMoveMethod is the index, so the order must follow the seek codes. The comparison with
    // kSeekEnd keeps greater values from reading past the array; they fail without touching the
    // file.
    constexpr Origin kOrigins[] = {Origin::Begin, Origin::Current, Origin::End};
    int64_t position = 0;
    ZQIO_THROW_IF_FAILED(dwMoveMethod <= kSeekEnd ? Handle().Seek(distance, kOrigins[dwMoveMethod], position)
                                                  : platform::kInvalidParameter);
    return position;
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

int64_t FileImpl::GetSize() try {
    int64_t size = 0;
    ZQIO_THROW_IF_FAILED(Handle().GetSize(size));
    ZQSTD_TRACE(4, kModule, L"%hs('%ls') return %lld", "ZQSTD::FileImpl::GetSize", m_path, size);
    return size;
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

// Handle opens an uploaded cloud file again before it is mapped. The caller owns the returned
// mapping, and the pointer is set only on success.
void FileImpl::Map(uint32_t dwAccess, uint64_t offset, uint32_t size, FileMapping** ppMapping) try {
    ZQSTD_CHECK_OUT(ppMapping);
    *ppMapping = MakeObject<CFileMapping>(Handle(), dwAccess, offset, size).Detach();
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5});
}

void FileImpl::SetEOF(int64_t position) try {
    // Handle has opened a parked file again by the time the next line uses m_hFile directly. The
    // file is left positioned at its new end.
    ZQIO_THROW_IF_FAILED(Handle().Seek(position, platform::File::Origin::Begin, position));
    ZQIO_THROW_IF_FAILED(m_hFile.Truncate(position));
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

bool FileImpl::Flush(bool bThrow) try {
    // A parked file passes this check: its content is uploaded already, so flushing it again
    // succeeds without doing anything.
    if (!m_hFile && m_savedPosition == kNoPosition)
        ZQIO_THROW_IF_FAILED(platform::kInvalidHandle);
    // A writable cloud file is uploaded, a disk file is synced if the switch allows it, and a
    // cloud file open for reading needs neither.
    if (AwaitsUpload())
        Upload();
    else if (!IsCloudFile() && ZQSTD_IO::WaitsForDisk())
        ZQIO_THROW_IF_FAILED(m_hFile.Sync());
    return true;
} catch (...) {
    ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
    if (bThrow)
        ZQSTD_IO::ThrowFileError(std::move(error), LocFileIo, m_path.c_str());
    return false;
}

/// The local copy stays open until it is uploaded, so that after a failure the file is as it was.
void FileImpl::Upload() {
    const int64_t position = Seek(0, kSeekCurrent);
    m_localPath = ZQSTD_IO::GetHashedStorage()->FlushFileCloud(m_localPath.c_str(), m_path.c_str());
    // Set only after the upload, which may throw: with a position saved earlier, the next Handle
    // would open the file anew although it is still open with changes that are not uploaded.
    m_savedPosition = position;
    ZQIO_THROW_IF_FAILED(CloseHandle());
}

// This does not upload: a written cloud file that was not flushed is only reported. Callers that
// need the content in the cloud flush first, as CloseTargetFile does.
void FileImpl::Close() try {
    ReportIfNotUploaded();
    // Without this a parked file would come back to life at the next use instead of staying
    // closed.
    m_savedPosition = kNoPosition;
    ZQIO_THROW_IF_FAILED(CloseHandle());
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

void FileImpl::TakeModeOf(const std::wstring& original) {
    platform::FileStatus status;
    // Without a model on the disk the file keeps the mode it was created with.
    if (IsCloudFile() || !ZQSTD_IO::StatusOfModel(original, status))
        return;
    ZQIO_THROW_IF_FAILED(Handle().TakeModeOf(status));
}

platform::WriteOutcome FileImpl::OpenTarget(const platform::WriteRules& rules,
                                            const platform::Descriptor* nameFolder) try {
    // Marks the file as a disk file, so that Flush syncs it and nothing waits for an upload.
    m_localPath = m_path;
    platform::WriteOutcome outcome;
    const std::string path = ZQSTD_IO::NativePath(m_path);
    platform::ErrorCode code = platform::kSuccess;
    bool toldOfWait = false;
    // Another holder of the lock is waited for as the file layer waits for any file that another process holds.
    const auto open = [&] {
        // Within nameFolder only the last part of the path is looked up, so '/d/r1.xml' gives
        // 'r1.xml'. A path without '/' stays whole, because npos + 1 is 0.
        code = nameFolder ? platform::OpenWriteTargetIn(*nameFolder, path.substr(path.rfind('/') + 1), path, rules,
                                                        m_hFile, outcome)
                          : platform::OpenWriteTarget(path, rules, m_hFile, outcome);
        // Everything but another holder's lock counts as success for the retry loop, so that it
        // ends at once. Whether the open really worked is told by code and outcome, which are
        // judged after the loop.
        if (!outcome.locked || !outcome.locked->byOther)
            return platform::kSuccess;
        // The exchange gives false only the first time, so further attempts wait silently.
        if (!std::exchange(toldOfWait, true))
            TellOfWait(path, outcome.locked->holder);
        return platform::kSharingViolation;
    };
    if (ZQSTD_IO::RetryWin32Call(open, ZQSTD_IO::CallKind::Change, m_path) == platform::kSharingViolation)
        ThrowStillLocked(path, outcome.locked->holder);
    // The findings in the outcome are examined before the bare code, as their messages name the
    // cause.
    if (outcome.refused)
        ThrowRefusedLink(*outcome.refused);
    if (outcome.locked)
        ThrowLockedForEver(path, outcome.locked->holder);
    // Not an error: the target is one of the files in rules.keptApart. The caller learns it from
    // the outcome and must not use this object as an open file.
    if (outcome.keptApart)
        return outcome;
    ZQIO_THROW_UNMAPPED_IF_FAILED(code);
    ZQSTD_TRACE(4, kModule, L"File opened to write: '%ls'", m_path);
    return outcome;
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_path.c_str());
}

void FileImpl::ReportIfNotUploaded() const {
    if (AwaitsUpload())
        ReportSite{kModule, __FILE__, __LINE__}.Report(FormatInserts(L"Cloud-path '%1' not flushed", {m_path}));
}

platform::ErrorCode FileImpl::CloseHandle() {
    // Closing without a handle succeeds, so the destructor can follow a Close or an upload.
    if (!m_hFile)
        return platform::kSuccess;
    const platform::ErrorCode code = m_hFile.Close();
    ZQSTD_TRACE(4, kModule, L"File closed: '%ls'", m_path);
    return code;
}

void FileCreate2(const wchar_t* szwPath, uint32_t dwCreation, uint32_t dwAccess, uint32_t dwFlags, bool bCloudAware,
                 File** ppFile) {
    ZQSTD_CHECK(!IsEmpty(szwPath), szwPath);
    ZQSTD_CHECK(ppFile, ppFile);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD::FileCreate2", 5);
    try {
        // The smart pointer owns the object until Detach. If Open throws, the object is destroyed
        // and *ppFile is not written.
        auto file = MakeObject<FileImpl>(szwPath, dwAccess, dwFlags);
        file->Open(dwCreation, bCloudAware);
        *ppFile = file.Detach();
    } catch (...) {
        ZQIO_RETHROW(LocFileOpen, szwPath);
    }
}

CAutoPtr<File> OpenFile(const std::wstring& path, uint32_t dwCreation, uint32_t dwAccess, uint32_t dwFlags,
                        bool bCloudAware) {
    CAutoPtr<File> file;
    FileCreate2(path.c_str(), dwCreation, dwAccess, dwFlags, bCloudAware, file.Out());
    return file;
}

void OpenFileForRead(const std::wstring& wstrPath, File** ppFile) {
    ZQSTD_CHECK_OUT(ppFile);
    FileCreate2(wstrPath.c_str(), kOpenExisting, kAccessRead, kFileSequential, true, ppFile);
}

std::string ReadToEnd(File* file) {
    ZQSTD_CHECK(file, file);
    constexpr uint32_t kBlockSize = 16 * 1024;
    std::string bytes;
    char block[kBlockSize];
    // A short block ends the loop, so Read must fill the block as long as there is more. 40000
    // bytes come as 16384, 16384 and 7232; exactly 16384 bytes take a second read, which gives 0.
    for (uint32_t count = kBlockSize; count == kBlockSize;) {
        count = file->Read(block, kBlockSize);
        bytes.append(block, count);
    }
    return bytes;
}

CAutoPtr<File> CreateScratchFile(const std::wstring& path, const std::wstring& original, uint32_t dwFlags) {
    // Takes away what an earlier run may have left. A failure is only traced, as the exclusive
    // creation below then fails and reports it.
    UnlinkBeforeWrite(path);
    platform::FileStatus status;
    // If the original is missing or its status cannot be read, there is no mode to wait for and
    // the file is not made owner-only.
    const bool replaces =
        platform::GetFileStatus(ZQSTD_IO::NativePath(original), platform::Links::Follow, status) == platform::kSuccess;
    // Whatever someone puts under the name after the removal makes the exclusive creation fail. Owner-only at
    // first, so that nobody opens a secret's file before it has the original's mode.
    CAutoPtr<File> file =
        OpenFile(path, kCreateNew, kAccessWrite, dwFlags | kFileRegularOnly | (replaces ? kFileTemporary : 0U), false);
    // Set up only after the open has succeeded: when the exclusive creation fails, the name
    // belongs to someone else's file, which must not be deleted.
    ScopeExit remove([&] { ZQSTD_Unlink3(path.c_str(), false, false); });
    // If the mode cannot be taken over, the guard removes the new file before the exception
    // leaves.
    KeepFileMode(original, file);
    remove.Dismiss();
    return file;
}

// Each way through ends in a throw, and the callers rely on that. Four reasons have a text of
// their own; the last text covers a link that is refused for its owner.
void ThrowRefusedLink(const platform::RefusedLink& link) {
    using Why = platform::RefusedLink::Why;
    if (link.why == Why::OthersProcess)
        ZQSTD_THROW_TEXT(ErrNotPermitted, L"The link '%hs' is a descriptor of another process, which is not written to",
                         link.path);
    if (link.why == Why::NotPassedToUs)
        ZQSTD_THROW_TEXT(ErrNotPermitted,
                         L"Descriptor %d, which '%hs' leads to, was not open when the program started: only a "
                         L"descriptor that the caller passed is written to",
                         link.descriptor, link.path);
    if (link.why == Why::ReadOnly)
        ZQSTD_THROW_TEXT(ErrNotPermitted, L"Descriptor %d, which '%hs' leads to, is open for reading only",
                         link.descriptor, link.path);
    if (link.why == Why::Folder)
        ZQSTD_THROW_TEXT(ErrNotPermitted, L"Descriptor %d, which '%hs' leads to, is open on a folder", link.descriptor,
                         link.path);
    ZQSTD_THROW_TEXT(ErrNotPermitted,
                     L"The link '%hs' of user %u is not followed: only a link of yours or root's is, and in a folder "
                     L"that others may write or that another user owns only one of yours or of the folder's owner "
                     L"with one name",
                     link.path, link.owner);
}

TargetCheck CheckTargetFile(const std::wstring& path) try {
    // The empty folder in this answer makes CheckNumberedTargetLock return false for names checked
    // with it.
    if (ZQSTD_IO::IsCloudPath(path))
        return {.beside = true, .folder = {}, .besideName = std::nullopt};
    // The inner and outer handlers add the same two locations as the real open, where OpenTarget
    // adds LocFileIo and TargetFile::Open adds LocFileOpen.
    try {
        platform::WriteOutcome outcome;
        const platform::ErrorCode code =
            platform::CheckWriteTarget(ZQSTD_IO::NativePath(path), platform::WriteRules{.holdsAlone = true}, outcome);
        if (outcome.refused)
            ThrowRefusedLink(*outcome.refused);
        if (outcome.locked)
            ThrowLockedForEver(ZQSTD_IO::NativePath(path), outcome.locked->holder);
        ZQIO_THROW_UNMAPPED_IF_FAILED(code);
        std::optional<std::wstring> besideName;
        if (outcome.besideName)
            besideName = AnsiToWide(*outcome.besideName);
        return {.beside = outcome.kind != platform::WriteOutcome::Kind::Stream,
                .folder = std::move(outcome.nameFolder),
                .besideName = std::move(besideName)};
    } catch (...) {
        ZQIO_RETHROW(LocFileIo, path.c_str());
    }
} catch (...) {
    ZQIO_RETHROW(LocFileOpen, path.c_str());
}

bool CheckNumberedTargetLock(const std::wstring& path, const platform::Descriptor& folder) try {
    // Without a folder on the disk there is no lock to look for, and false ends the row of names.
    if (ZQSTD_IO::IsCloudPath(path) || !folder)
        return false;
    platform::WriteOutcome outcome;
    const std::string native = ZQSTD_IO::NativePath(path);
    const platform::ErrorCode code =
        platform::CheckLockIn(folder, native.substr(native.rfind('/') + 1), native, NumberedRules(), outcome);
    if (outcome.locked)
        ThrowLockedForEver(native, outcome.locked->holder);
    // A name that cannot be looked at ends the names too: its open will tell why.
    return code == platform::kSuccess;
} catch (...) {
    ZQIO_RETHROW(LocFileOpen, path.c_str());
}

std::optional<platform::FileId> TraceFile() {
    platform::FileId trace;
    if (!TraceInfo::Instance().GetFileIdentity(trace.device, trace.inode))
        return std::nullopt;
    return trace;
}

TargetFile::TargetFile(const std::wstring& path, std::span<const platform::FileId> keptApart,
                       std::optional<int> judgedDescriptor)
    : m_path(path) {
    Open(nullptr, keptApart, judgedDescriptor);
}

TargetFile::TargetFile(const std::wstring& path, const platform::Descriptor& nameFolder,
                       std::span<const platform::FileId> keptApart)
    : m_path(path) {
    // The address is passed even if the descriptor is empty. Open then still applies the rules for
    // numbered names but looks the file up by its path.
    Open(&nameFolder, keptApart);
}

void TargetFile::Open(const platform::Descriptor* nameFolder, std::span<const platform::FileId> keptApart,
                      std::optional<int> judgedDescriptor) try {
    ZQSTD_CHECK(!m_path.empty(), m_path);
    if (ZQSTD_IO::IsCloudPath(m_path)) {
        // An earlier result goes first. A failed removal is only traced, and the open that follows
        // decides whether the target can be written.
        ZQSTD_Unlink3(m_path.c_str(), false, true);
        m_file = OpenFile(m_path, kCreateAlways, kAccessWrite, kFileNoRetry, true);
        m_inCloud = true;
        return;
    }
    const bool givenName = nameFolder == nullptr;
    // A null nameFolder marks the name that the user gave, which may be a pipe or a device; a
    // numbered name gets the stricter rules.
    platform::WriteRules rules = givenName ? platform::WriteRules{.holdsAlone = true} : NumberedRules();
    rules.registered = true;
    rules.keptApart = keptApart;
    rules.judgedDescriptor = judgedDescriptor;
    auto file = MakeObject<FileImpl>(m_path.c_str(), kAccessWrite, kFileNoRetry);
    platform::WriteOutcome outcome = file->OpenTarget(rules, nameFolder && *nameFolder ? nameFolder : nullptr);
    m_keptApart = outcome.keptApart;
    // Nothing is open in this case. m_file stays null, so the destructor leaves the file alone.
    if (m_keptApart)
        return;
    m_isStream = outcome.kind == platform::WriteOutcome::Kind::Stream;
    if (!m_isStream)
        m_identity = outcome.id;
    // The folder is kept only for a user's name that is no stream.
    if (givenName && !m_isStream)
        m_nameFolder = std::move(outcome.nameFolder);
    // Made while the local pointer still owns the file, from its open handle and the outcome.
    m_unfinished = platform::UnfinishedFile(file->NativeFile(), outcome);
    // Only now: a signal between the making of a new file and its registration would leave it empty, as the result
    // of a batch without rows reads.
    outcome.held.Release();
    // Comes last, as Finish and the destructor take a set m_file for a target that is completely
    // set up.
    m_file = std::move(file);
} catch (...) {
    ZQIO_RETHROW(LocFileOpen, m_path.c_str());
}

TargetFile::~TargetFile() {
    // Null after a successful Finish and for a target that was kept apart: neither may be removed.
    if (!m_file)
        return;
    // Unfinished: a cut file would pass for a whole one.
    m_file.Release();
    // The file was let go before its name is removed. UnlinkBeforeWrite swallows its failures, so
    // none of them leaves the destructor.
    if (m_inCloud)
        UnlinkBeforeWrite(m_path);
    else
        m_unfinished.Discard();
}

void TargetFile::Finish() {
    // Held until closed, as a write that the close reports lost leaves the file unfinished.
    CAutoPtr<File> file = m_file;
    // This empties only the local pointer. If it throws, m_file is still set, and the destructor
    // treats the result as unfinished.
    CloseTargetFile(file, m_path);
    m_file.Release();
    // Reached only after a close without error; from here on there is nothing left to discard.
    m_unfinished = platform::UnfinishedFile();
}

void KeepFileMode(const std::wstring& original, File* replacement) try {
    // The mode is set through the open handle, which only FileImpl offers. For null or another
    // kind of File the cast gives null, and the check rejects it.
    auto* const file = dynamic_cast<FileImpl*>(replacement);
    ZQSTD_CHECK(file, replacement);
    file->TakeModeOf(original);
} catch (...) {
    ZQIO_RETHROW(LocFileAccess, replacement ? replacement->GetFileName().c_str() : L"");
}

void CloseTargetFile(CAutoPtr<File>& pFile, const std::wstring& wstrTargetFilePath) {
    ZQSTD_CHECK(pFile, pFile.in_ptr());
    ZQSTD_CHECK(!wstrTargetFilePath.empty(), wstrTargetFilePath);
    // The upload has to come before Close, which would only report it as missing. With true a
    // failed upload throws and does not pass for a finished result.
    if (ZQSTD_IO::IsCloudPath(wstrTargetFilePath))
        pFile->Flush(true);
    // The caller's pointer is emptied before Close runs, so it no longer refers to the file even
    // if Close throws. The temporary keeps its reference until the call is over.
    std::exchange(pFile, nullptr)->Close();
}

}  // namespace ZQSTD

#include "std/io/file_semaphore.h"

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "std/base/crc32.h"
#include "std/base/query.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/io/file_errors.h"
#include "std/io/path.h"
#include "std/io/retry.h"
#include "std/io/write_buffer.h"
#include "std/thr/critical_section.h"
#include "std/time/clock.h"
#include "std/time/scope_timer.h"

namespace ZQSTD {
namespace {

using platform::FileLock;

constexpr uint32_t kRecordSignature = 0x6E08C587;
constexpr int32_t kRecordBufferSize = 512;
constexpr const char* kEnterName = "ZQSTD::CFileSemaphoreNoReadLock::EnterI";

void WriteLittleEndian(CWriteBuffer& buffer, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<uint8_t>(value >> shift);
        buffer.Write(1, &byte);
    }
}

}  // namespace

class CFileSemaphoreNoReadLock : public FileSemaphoreNoReadLock, public FileSemaphoreNoReadLock2 {
public:
    CFileSemaphoreNoReadLock(const std::wstring& name, const std::wstring& guarded)
        : m_wstrName(name),
          m_file(ZQSTD_IO::FileSemMirrorPath(name.c_str())),
          m_guarded(guarded.empty() ? "" : ZQSTD_IO::NativePath(guarded)) {}

    ~CFileSemaphoreNoReadLock() override {
        const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD::CFileSemaphoreNoReadLock::~CFileSemaphoreNoReadLock", 5);
        m_hFile.Unlock();
    }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return AnswerQuery<FileSemaphoreNoReadLock, FileSemaphoreNoReadLock2>(this, szTypeName, ppObject);
    }

    void Enter(bool bReadOnly, uint32_t lTimeout) override { EnterI(bReadOnly, lTimeout, false); }

    void Enter2(bool bReadOnly, uint32_t lTimeout, bool bStopOnShutdown) override {
        EnterI(bReadOnly, lTimeout, bStopOnShutdown);
    }

    void EnterForDelete(uint32_t lTimeout) override {
        const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD::CFileSemaphoreNoReadLock::EnterForDelete", 5);
        Enter(false, lTimeout);
        const AutoCriticalSectionRaw guard(CommonLock());
        m_heldForDelete = true;
    }

    void Leave() override;
    std::wstring GetFileName() override { return m_file.path; }

    LockState GetState() override {
        const AutoCriticalSectionRaw guard(CommonLock());
        return m_nReadOnly;
    }

private:
    void EnterI(bool bReadOnly, uint32_t lTimeout, bool bStopOnShutdown);
    FileLock WaitForLock(FileLock::Mode mode, uint32_t lTimeout, bool bStopOnShutdown) const;
    void SaveMirroredPathToFile(const FileLock& lock) const;
    void AssertNotHeld() const;

    FileLock m_hFile;
    const std::wstring m_wstrName;
    const ZQSTD_IO::MirroredPath m_file;
    const std::string m_guarded;
    LockState m_nReadOnly = kNotHeld;
    bool m_heldForDelete = false;
};

void CFileSemaphoreNoReadLock::EnterI(bool bReadOnly, uint32_t lTimeout, bool bStopOnShutdown) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kEnterName, 5);
    ZQSTD_TRACE(4, kModule, L"%ls lock('%ls' -> {'%ls', %u}) -- bReadOnly:%u, lTimeout:%u",
                bReadOnly ? L"Shared" : L"Exclusive", m_wstrName, m_file.path, m_file.mirrored, bReadOnly, lTimeout);
    AssertNotHeld();
    FileLock lock =
        WaitForLock(bReadOnly ? FileLock::Mode::Shared : FileLock::Mode::Exclusive, lTimeout, bStopOnShutdown);
    if (m_file.mirrored && !bReadOnly)
        SaveMirroredPathToFile(lock);
    const AutoCriticalSectionRaw guard(CommonLock());
    AssertNotHeld();
    m_hFile = std::move(lock);
    m_nReadOnly = bReadOnly ? kHeldShared : kHeldExclusive;
} catch (...) {
    ZQIO_RETHROW_AT(4, LocFileIo, m_file.path.c_str());
}

void CFileSemaphoreNoReadLock::AssertNotHeld() const {
    const AutoCriticalSectionRaw guard(CommonLock());
    ZQSTD_ASSERT_TEXT(!m_hFile.IsLocked(), "!m_hFile");
    ZQSTD_ASSERT_TEXT(m_nReadOnly == kNotHeld, "-1 == m_nReadOnly");
}

FileLock CFileSemaphoreNoReadLock::WaitForLock(FileLock::Mode mode, uint32_t lTimeout, bool bStopOnShutdown) const {
    const std::string path = ZQSTD_IO::NativePath(m_file.path);
    const uint64_t start = ZQSTD_GetTickCount64();
    FileLock lock;
    for (size_t attempt = 0;; ++attempt) {
        const platform::ErrorCode code = lock.TryLock(path, mode, m_guarded);
        if (code == platform::kSuccess)
            return lock;
        ZQSTD_TRACE(4, kModule, L"%hs: error 0x%X for '%ls', i=%zd", kEnterName, code, m_file.path, attempt);
        if (code == platform::kAccessDenied)
            ZQSTD_IO::Win32_Fix_ERROR_ACCESS_DENIED(m_file.path, false);
        if (code != platform::kSharingViolation)
            ZQIO_THROW_IF_FAILED(code);
        if (lTimeout != kNoLockTimeout && ZQSTD_GetTickCount64() - start >= lTimeout)
            ZQSTD_THROW(ErrTimeout);
        if (bStopOnShutdown && ZQSTD_GetShutdownFlag())
            ZQSTD_ThrowAppPending(__FILE__, __LINE__);
        ZQSTD_IO::WaitBeforeRetry(attempt);
    }
}

/// Leaves the lock's real name in its file, for whoever finds it under the hashed one.
void CFileSemaphoreNoReadLock::SaveMirroredPathToFile(const FileLock& lock) const try {
    constexpr const char* kName = "ZQSTD::CFileSemaphoreNoReadLock::SaveMirroredPathToFile";
    ZQSTD_TRACE(4, kModule, L"%hs: wstrMirroredFile=%ls", kName, m_file.path);
    const std::string name = WideToUtf8(m_wstrName);
    const uint32_t crc = ComputeCrc32(name.data(), name.size());
    ZQSTD_TRACE(4, kModule, L"%hs: Saving lock path '%ls', string length=%d, crc32=%d", kName, m_wstrName, name.size(),
                static_cast<int32_t>(crc));
    platform::Descriptor file;
    ZQIO_THROW_UNMAPPED_IF_FAILED(lock.OpenToRewrite(file));
    StackRcClassImpl<Win32_SeqWriteSimplestFileStreamImpl> stream(file);
    CWriteBuffer buffer(&stream, kRecordBufferSize);
    WriteLittleEndian(buffer, kRecordSignature);
    WriteLittleEndian(buffer, static_cast<uint32_t>(name.size()));
    buffer.Write(name);
    WriteLittleEndian(buffer, crc);
    buffer.Flush();
    ZQIO_THROW_UNMAPPED_IF_FAILED(file.Close());
} catch (...) {
    ZQIO_RETHROW(LocFileIo, m_file.path.c_str());
}

void CFileSemaphoreNoReadLock::Leave() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD::CFileSemaphoreNoReadLock::Leave", 5);
    FileLock lock;
    LockState state = kNotHeld;
    bool forDelete = false;
    {
        const AutoCriticalSectionRaw guard(CommonLock());
        std::swap(lock, m_hFile);
        std::swap(state, m_nReadOnly);
        std::swap(forDelete, m_heldForDelete);
    }
    const std::string path = ZQSTD_IO::NativePath(m_file.path);
    platform::FileStatus status;
    if (state != kNotHeld) {
        ZQSTD_TRACE(4, kModule, L"%ls lock('%ls' -> {'%ls', %u})",
                    state == kHeldShared ? L"Leave shared" : L"Leave exclusive", m_wstrName, m_file.path,
                    m_file.mirrored);
    } else if (platform::GetFileStatus(path, platform::Links::Keep, status) == platform::kSuccess) {
        // A file that a dead holder left goes too, but only under the lock.
        lock.TryLock(path, FileLock::Mode::Exclusive, m_guarded);
    }
    if (!m_guarded.empty() && !forDelete)
        lock.UnlockAndRemoveUnlessOthersNeedIt();
    else
        lock.UnlockAndRemove();
}

AutoFileSemaphore::AutoFileSemaphore(const std::wstring& path, bool bReadOnly, uint32_t lTimeout) {
    ZQSTD_CreateFileSemaphoreNoReadLock(path, m_semaphore.Out());
    m_semaphore->Enter(bReadOnly, lTimeout);
}

}  // namespace ZQSTD

void ZQSTD_CreateFileSemaphoreNoReadLock(const std::wstring& wsName, ZQSTD::FileSemaphoreNoReadLock** ppSem,
                                         const std::wstring& wstrGuarded) {
    const ZQDBG::CDbgTimeMeasurer3 timer(ZQSTD::kModule, "ZQSTD_CreateFileSemaphoreNoReadLock", 5);
    ZQSTD_CHECK_OUT(ppSem);
    ZQSTD_CHECK(!wsName.empty(), wsName);
    *ppSem = ZQSTD::MakeObject<ZQSTD::CFileSemaphoreNoReadLock>(wsName, wstrGuarded).Detach();
}

/*
 * Copies or moves a storage between two sets of files and picks the usable one among several
 * copies. When either side is in the cloud, only the best single copy travels; between two disk
 * storages the data and its backup travel separately. Bytes go through SafeCopyFile into the
 * target's temporary file, which on disk is then renamed into place, while a move from disk to
 * disk only renames. The order of the steps rests on the readers' rule that a previous copy hides
 * the main file.
 */
#include "zaz/prss/storage_copy.h"

#include <algorithm>

#include "std/base/crc32.h"
#include "std/err/error.h"
#include "std/io/operations.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/errors.h"

namespace ZQPRSS {
namespace {

/// The CRC-32 of any bytes that are followed by their own CRC-32.
constexpr uint32_t kIntactCrc = 0x2144DF1C;

constexpr int64_t kCrcPiece = 100 << 10;
constexpr int64_t kCopyPiece = 1 << 20;

template <class Consume>
void ReadInPieces(ZQSTD::File* file, int64_t largestPiece, Consume consume) {
    // The buffer is no larger than the file. With kCrcPiece, 102400 bytes, a file of 256000 bytes
    // arrives as 102400, 102400 and 51200 if each read is filled.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(file->GetSize(), largestPiece)));
    while (const uint32_t size = file->Read(piece.data(), static_cast<uint32_t>(piece.size())))
        consume(piece.data(), size);
}

// Covers the stored CRC at the end as well, so the result is compared with kIntactCrc and not with
// the stored number. The file must be freshly opened, as reading starts at its current position.
uint32_t CrcOfFile(ZQSTD::File* file) {
    ZQSTD::Crc32 crc;
    ReadInPieces(file, kCrcPiece, [&](const void* data, uint32_t size) { crc.Update(data, size); });
    return crc.Value();
}

class Transfer {
public:
    Transfer(const StorageFiles& source, const StorageFiles& target, bool bMove)
        : m_source(source), m_target(target), m_move(bMove) {}

    /// A cloud storage has no copies, so one file travels.
    void BestCopyOnly() const {
        // The order is the preference: a later file is taken only if those before it are missing,
        // empty or damaged.
        const std::wstring best =
            SelectBestSsCopy({m_source.main, m_source.previous, m_source.backup, m_source.temporary});
        // No source file at all leaves the target as it was.
        if (best.empty())
            return;
        if (m_target.inCloud) {
            Send(best, m_target.main);
        } else {
            // Under this name the new data at once outranks the target's old main file, which the
            // rename then replaces.
            Send(best, m_target.previous);
            m_target.Rename(m_target.previous, m_target.main);
        }
    }

    /// The data arrives as the previous copy, which hides in one step whatever the target holds.
    void DataAndBackup() const {
        const std::wstring& data = m_source.Current();
        // Without data the target must not keep its own, so it is cleared and at most a backup
        // arrives.
        if (!FileExists(data)) {
            m_target.Delete();
            SendBackup(m_source.backup);
            return;
        }
        // Has to happen before the data leaves. A copy leaves the source complete, so there is
        // nothing to hide.
        const std::wstring& backup = m_move ? HideBackupBehind(data) : m_source.backup;
        Send(data, m_target.previous);
        SendBackup(backup);
        // Until here the previous copy hides the target's old main file. Data that was the
        // source's previous copy keeps that role in the target.
        if (data == m_source.main)
            m_target.Rename(m_target.previous, m_target.main);
    }

private:
    /// Once the data has left, readers of the source would take its backup for the data. That is right only when
    /// they do so already. Returns where the backup lies now.
    const std::wstring& HideBackupBehind(const std::wstring& data) const {
        // With damaged data readers already fall back to the backup, so it may stay. Behind intact
        // data it is renamed to the temporary name, which readers do not try.
        if (!FileExists(m_source.backup) || CrcOfFile(OpenToRead(data)) != kIntactCrc)
            return m_source.backup;
        m_source.Rename(m_source.backup, m_source.temporary);
        return m_source.temporary;
    }

    void SendBackup(const std::wstring& backup) const {
        if (FileExists(backup))
            Send(backup, m_target.backup);
        else
            ZQSTD_Unlink3(m_target.backup.c_str(), false, true);
    }

    /// `to` appears whole or not at all, and before `from` goes.
    void Send(const std::wstring& from, const std::wstring& to) const {
        if (m_move && !m_source.inCloud && !m_target.inCloud) {
            m_source.Rename(from, to);
            return;
        }
        // A broken copy leaves a partial temporary file and never a partial `to`. In the cloud the
        // temporary name is the main name, so writing it is already the replacement and no rename
        // follows.
        SafeCopyFile(from.c_str(), m_target.temporary.c_str(), m_target.dontFlush, &m_target);
        if (!m_target.inCloud)
            m_target.Rename(m_target.temporary, to);
        if (m_move)
            DeleteIfExists(from);
    }

    // Only references are kept. The object lives within one TransferStorage call, whose arguments
    // outlast it.
    const StorageFiles& m_source;
    const StorageFiles& m_target;
    bool m_move;
};

}  // namespace

// For a damaged, an empty and an intact file in that order the intact one is returned. For a
// damaged and an empty one it is the empty one, and for damaged ones alone it throws.
std::wstring SelectBestSsCopy(const std::vector<std::wstring>& fileNames) {
    constexpr const char* kFunction = "ZQPRSS::SelectBestSsCopy";
    std::wstring lastEmpty;
    bool metCorrupt = false;
    for (const std::wstring& name : fileNames) {
        if (!FileExists(name))
            continue;
        const ZQSTD::CAutoPtr<ZQSTD::File> file = OpenToRead(name);
        // An empty file has no CRC to check, so it is set aside as a fallback before the CRC is
        // computed.
        if (file->GetSize() == 0) {
            ZQSTD_TRACE(4, kModule, L"%hs: empty SS file '%ls'", kFunction, name);
            lastEmpty = name;
            continue;
        }
        const uint32_t crc = CrcOfFile(file);
        if (crc == kIntactCrc) {
            ZQSTD_TRACE(4, kModule, L"%hs: correct SS file '%ls'", kFunction, name);
            return name;
        }
        ZQSTD_TRACE(4, kModule, L"%hs: corrupt SS file '%ls' (%X)", kFunction, name, crc);
        metCorrupt = true;
    }
    if (lastEmpty.empty() && metCorrupt)
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    return lastEmpty;
}

void SafeCopyFile(const wchar_t* szwExistingFileName, const wchar_t* szwNewFileName, bool bDontFlush,
                  const StorageFiles* modeOwner) {
    constexpr const char* kFunction = "ZQPRSS::SafeCopyFile";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kFunction, 4);
    ZQSTD_TRACE(4, kModule, L"%hs: szwExistingFileName='%ls', szwNewFileName='%ls', bDontFlush=%u", kFunction,
                szwExistingFileName, szwNewFileName, bDontFlush);
    ZQSTD_CHECK(szwExistingFileName, szwExistingFileName);
    // CreatePrivateFile unlinks what has the new name, so a copy onto itself would lose the
    // original.
    ZQSTD_CHECK(szwNewFileName && !NamesSameFile(szwExistingFileName, szwNewFileName), szwNewFileName);

    // Opened before the target is created, so a missing original fails while the target's old file
    // is still there.
    const ZQSTD::CAutoPtr<ZQSTD::File> original = OpenToRead(szwExistingFileName);
    ZQSTD::CAutoPtr<ZQSTD::File> copy = CreatePrivateFile(szwNewFileName, bDontFlush);
    // The original's mode is the fallback: PassModeTo overrides it if the owner has a data or
    // backup file, and otherwise does nothing.
    ZQSTD::KeepFileMode(szwExistingFileName, copy);
    if (modeOwner)
        modeOwner->PassModeTo(copy);
    ReadInPieces(original, kCopyPiece, [&](const void* data, uint32_t size) { copy->Write(data, size); });
    FinishFile(copy, bDontFlush);
}

void TransferStorage(const StorageFiles& source, const StorageFiles& target, bool bMove) {
    const Transfer transfer(source, target, bMove);
    if (source.inCloud || target.inCloud)
        transfer.BestCopyOnly();
    else
        transfer.DataAndBackup();
}

}  // namespace ZQPRSS

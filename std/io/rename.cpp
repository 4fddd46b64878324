#include "platform/file_system.h"
#include "std/base/ids.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "std/io/cloud_path.h"
#include "std/io/copy.h"
#include "std/io/delete.h"
#include "std/io/file_errors.h"
#include "std/io/file_layer.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/io/retry.h"
#include "std/startup/command_line.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace {

using platform::ErrorCode;
using ZQSTD::kModule;
using ZQSTD_IO::NativePath;
using ZQSTD_IO::TreeCopier;

/// Without a trailing separator, which would make a link stand for its target.
std::wstring EntryPath(const wchar_t* path) {
    std::wstring entry = ZQSTD_IO::WithSlashes(path);
    ZQSTD::TrimTrailingSlashes(entry);
    return entry.empty() ? L"/" : entry;
}

TreeCopier::Purpose MovePurpose(bool writeThrough) {
    return writeThrough ? TreeCopier::Purpose::WriteThroughMove : TreeCopier::Purpose::Move;
}

/// Copies to a new name beside the target and renames that, so the target is never seen in part.
ErrorCode MoveAcrossFileSystems(const std::wstring& from, const std::wstring& to, platform::RenameOptions options) {
    platform::FileStatus target;
    if (!options.replace &&
        platform::GetFileStatus(NativePath(to), platform::Links::Keep, target) == platform::kSuccess)
        return platform::kFileExists;
    const std::wstring draft = ZQSTD::FolderPart(to) + ZQSTD::CreateUuidString();
    TreeCopier copier(MovePurpose(options.writeThrough));
    ZQSTD::ScopeExit undo([&] { copier.RemoveWhatWasMade(); });
    copier.CopyEntry(from, draft);
    if (const ErrorCode code = platform::Rename(NativePath(draft), NativePath(to), options))
        return code;
    undo.Dismiss();
    ZQSTD::DeletePath(from, false);
    return platform::kSuccess;
}

ErrorCode MoveOnDisk(const wchar_t* oldName, const wchar_t* newName, platform::RenameOptions options) {
    const ErrorCode code = platform::Rename(NativePath(oldName), NativePath(newName), options);
    return code == platform::kNotSameDevice ? MoveAcrossFileSystems(EntryPath(oldName), EntryPath(newName), options)
                                            : code;
}

/// One move in the retry frame.
struct CRenameFileOrDirBase {
    void Run() {
        ZQIO_THROW_UNMAPPED_IF_FAILED(
            ZQSTD_IO::RetryWin32Call([this] { return Do(); }, ZQSTD_IO::CallKind::Change, m_szwOldName, m_szwNewName));
    }

    ErrorCode Do() {
        platform::FileStatus source;
        if (const ErrorCode code = platform::GetFileStatus(NativePath(m_szwOldName), platform::Links::Keep, source))
            return SourceFailed(code);
        m_bSrcAccessibleAtLeastOnce = true;
        const ErrorCode code = MoveOnDisk(m_szwOldName, m_szwNewName,
                                          {.replace = !m_bFileOrDir || source.type != platform::FileType::Folder,
                                           .writeThrough = !m_bDontFlush && ZQSTD_IO::WaitsForDisk()});
        if (code != platform::kSuccess) {
            ZQSTD_TRACE(4, kModule, L"%hs: failed to move from '%ls' to '%ls', error 0x%X", kName, m_szwOldName,
                        m_szwNewName, code);
        }
        return code;
    }

    ErrorCode SourceFailed(ErrorCode code) const {
        ZQSTD_TRACE(4, kModule, L"%hs: GetFileAttributes failed with error code 0x%X for the file '%ls'", kName, code,
                    m_szwOldName);
        if (m_bSrcAccessibleAtLeastOnce) {
            ZQSTD_TRACE(4, kModule,
                        L"%hs: GetFileAttributes failed with error code 0x%X for the file m_szwOldName='%ls', "
                        L"m_bSrcAccessibleAtLeastOnce=%u",
                        kName, code, m_szwOldName, m_bSrcAccessibleAtLeastOnce);
            if (ZQSTD::IsUnitTestEnv() && ZQSTD::GetEnvString("ZQVT_CI_UNIT_TEST") != L"1")
                ZQIO_THROW_IF_FAILED(code);
        }
        return code;
    }

    static constexpr const char* kName = "`anonymous-namespace'::CRenameFileOrDirBase::Do";

    const wchar_t* m_szwOldName;
    const wchar_t* m_szwNewName;
    bool m_bFileOrDir;
    bool m_bDontFlush;
    bool m_bSrcAccessibleAtLeastOnce = false;
};

void CheckNames(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwOldFileName), szwOldFileName);
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwNewFileName), szwNewFileName);
}

bool IsEitherInCloud(const wchar_t* oldName, const wchar_t* newName) {
    return ZQSTD_IO::IsCloudPath(oldName) || ZQSTD_IO::IsCloudPath(newName);
}

bool CopyAndDelete(const wchar_t* oldName, const wchar_t* newName) {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_RenamePath('%ls', '%ls') try to copy/delete method\n", oldName, newName);
    TreeCopier copier(MovePurpose(ZQSTD_IO::WaitsForDisk()));
    bool copied = false;
    try {
        // Deleting the source must not take a part of the copy with it.
        ZQSTD_IO::RefuseIfWithin(EntryPath(oldName), EntryPath(newName));
        copier.CopyEntry(EntryPath(oldName), EntryPath(newName));
        copied = true;
        return ZQSTD_DeletePath2(oldName, false);
    } catch (...) {
        ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
        ZQSTD_TRACE(4, kModule, L"ZQSTD_RenamePath('%ls', '%ls') copy/delete method failed bCopied - %d\n", oldName,
                    newName, copied);
        if (!copied)
            copier.RemoveWhatWasMade();
        ZQERR::Throw(std::move(error));
    }
}

}  // namespace

void ZQSTD_Rename2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) try {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_Rename2('%ls', '%ls')\n", szwOldFileName, szwNewFileName);
    CheckNames(szwOldFileName, szwNewFileName);
    if (IsEitherInCloud(szwOldFileName, szwNewFileName))
        ZQSTD_RenamePath2(szwOldFileName, szwNewFileName);
    else
        CRenameFileOrDirBase{szwOldFileName, szwNewFileName, true, false}.Run();
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileMove, szwOldFileName, szwNewFileName);
}

void ZQSTD_RenameFileEx2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName, bool bDontFlush,
                         bool bCloudAware) try {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_RenameFileEx('%ls', '%ls', bDontFlush=%u)\n", szwOldFileName, szwNewFileName,
                bDontFlush);
    CheckNames(szwOldFileName, szwNewFileName);
    if (bCloudAware && IsEitherInCloud(szwOldFileName, szwNewFileName))
        ZQSTD_RenamePath2(szwOldFileName, szwNewFileName);
    else
        CRenameFileOrDirBase{szwOldFileName, szwNewFileName, false, bDontFlush}.Run();
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileMove, szwOldFileName, szwNewFileName);
}

bool ZQSTD_RenamePath2(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) try {
    ZQSTD_TRACE(4, kModule, L"ZQSTD_RenamePath('%ls', '%ls')\n", szwOldFileName, szwNewFileName);
    CheckNames(szwOldFileName, szwNewFileName);
    if (!IsEitherInCloud(szwOldFileName, szwNewFileName)) {
        const ErrorCode code = MoveOnDisk(szwOldFileName, szwNewFileName, {.writeThrough = ZQSTD_IO::WaitsForDisk()});
        if (code != platform::kAccessDenied) {
            ZQIO_THROW_IF_FAILED(code);
            return true;
        }
    }
    return CopyAndDelete(szwOldFileName, szwNewFileName);
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileMove, szwOldFileName, szwNewFileName);
}

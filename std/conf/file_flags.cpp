/*
 * Keeps each configuration flag as a file of its own, in one folder per product, version and sub
 * key. Loads go through DoRead, which reads without a lock and, on an unexpected error, tries once
 * more under the folder's lock file; the typed overloads then convert the bytes or fall back to
 * the default. Saves go through DoDataWrite, which creates the folder, takes the lock and renames
 * a finished scratch file into place, except on cloud paths. Exceptions inside these two are
 * traced and stop there, so a failed load looks like a missing flag.
 */
#include "std/base/scope_exit.h"
#include "std/conf/flags_base.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud_path.h"
#include "std/io/file.h"
#include "std/io/file_semaphore.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/startup/product_paths.h"
#include "std/strings/numbers.h"
#include "std/time/scope_timer.h"

namespace ZQSTD {
namespace {

// 64 MiB (67,108,864 bytes). A size within this bound also survives the cast to uint32_t when the
// file is read.
constexpr int64_t c_qwMaxFileSize = 0x4000000;

// The protected roots share the folder of their plain counterparts; what changes the answer is
// shared against local.
std::wstring RootFolder(FlagsRoot rootType) {
    switch (rootType) {
    case FlagsRoot_Shared:
    case FlagsRoot_SharedProtected:
        return GetDefaultDataDir(false);
    case FlagsRoot_Local:
    case FlagsRoot_LocalProtected:
        return GetDefaultDataDir(true);
    }
    return {};
}

std::string ReadFlagFile(const std::wstring& path) {
    // A pipe planted in the shared folder would keep the load waiting for a writer.
    const CAutoPtr<File> file = OpenFile(path, kOpenExisting, kAccessRead, kFileSequential | kFileRegularOnly, true);
    // The buffer is made to fit this size and then cut to the count that Read returns, so a file
    // that shrank in between leaves no zero bytes at the end. An empty file skips the read and
    // gives an empty string, which is not the same as a missing flag.
    const int64_t qwSize = file->GetSize();
    ZQSTD_ASSERT(qwSize <= c_qwMaxFileSize);
    std::string bytes(static_cast<size_t>(qwSize), '\0');
    if (!bytes.empty())
        bytes.resize(file->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// Takes over the file, flushes and closes it, so that a scratch file is complete before
// DoDataWrite renames it. An exception from a step here passes to DoDataWrite and the rename is
// not reached.
void WriteFlagFile(CAutoPtr<File> file, std::string_view bytes) {
    if (!bytes.empty())
        file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Flush(true);
    CloseTargetFile(file, file->GetFileName());
}

class FileConfigFlagsImpl : public ConfigFlagsBase {
public:
    // Only composes the path, root/product/version and then the sub key if there is one. The
    // folder itself is created by the first save.
    FileConfigFlagsImpl(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey,
                        FlagsRoot rootType)
        : ConfigFlagsBase(szwSubKey), m_wstrRoot(PathAppend(PathAppend(RootFolder(rootType), szwProduct), szwVersion)) {
        if (!IsEmpty(szwSubKey))
            m_wstrRoot = PathAppend(m_wstrRoot, szwSubKey);
        ZQSTD_TRACE(4, kFlagsModule, L"%hs('%ls', '%ls', '%ls', %d): m_wstrRoot='%ls'",
                    "`anonymous-namespace'::FileConfigFlagsImpl::FileConfigFlagsImpl", szwProduct, szwVersion,
                    OrEmpty(szwSubKey), rootType, m_wstrRoot);
    }

    using ConfigFlagsBase::LoadFlag;
    using ConfigFlagsBase::SaveFlag;

    // A flag stored as an empty file counts as found: the default is not used and ChunkOf gives
    // null.
    CAutoPtr<MemoryChunk> LoadFlag(const wchar_t* szwName, MemoryChunk* pDefault) override {
        const std::string bytes = DoRead(szwName).value_or(std::string(BytesOf(pDefault)));
        TraceBytes(kLoad, szwName, bytes);
        return ChunkOf(bytes);
    }

    int64_t LoadFlag(const wchar_t* szwName, int64_t defaultValue) override {
        return LoadNumber(szwName, defaultValue, ParseUInt64);
    }

    int32_t LoadFlag(const wchar_t* szwName, int32_t defaultValue) override {
        return LoadNumber(szwName, defaultValue, ParseUInt32);
    }

    void SaveFlag(const wchar_t* szwName, MemoryChunk* pValue) override {
        TraceBytes(kSave, szwName, BytesOf(pValue));
        DoDataWrite(szwName, BytesOf(pValue));
    }

    void SaveFlag(const wchar_t* szwName, const wchar_t* szwValue) override {
        TraceText(kSave, szwName, OrEmpty(szwValue));
        DoDataWrite(szwName, WideToUtf8(OrEmpty(szwValue)));
    }

    // A negative value is stored as its unsigned counterpart: int32_t -1 is written as
    // "4294967295", and LoadNumber casts the parsed number back to -1.
    void SaveFlag(const wchar_t* szwName, int64_t value) override { SaveNumber(szwName, static_cast<uint64_t>(value)); }
    void SaveFlag(const wchar_t* szwName, int32_t value) override { SaveNumber(szwName, static_cast<uint32_t>(value)); }

private:
    // One lock file serves all flags of the folder, so saves of different flags take the same
    // lock.
    std::wstring LockPath() const { return PathAppend(m_wstrRoot, L".lock"); }

    std::optional<std::wstring> LoadText(const wchar_t* szwName) override {
        const std::optional<std::string> bytes = DoRead(szwName);
        if (!bytes)
            return std::nullopt;
        // The text ends at the first zero byte; without one, find gives npos and substr keeps
        // everything.
        return Utf8ToWide(bytes->substr(0, bytes->find('\0')));
    }

    template <class Number, class Unsigned>
    Number LoadNumber(const wchar_t* szwName, Number defaultValue, bool (*parse)(const wchar_t*, Unsigned*)) {
        // A missing flag and an empty file look the same from here on. For "42\r\n" the last
        // character to keep is at index 1, so the text is cut from index 2; if there are only line
        // ends, npos + 1 wraps to 0 and the text is emptied.
        std::wstring text = LoadText(szwName).value_or(L"");
        // An editor ends the file with a line end.
        text.erase(text.find_last_not_of(L"\r\n") + 1);
        // Starts as the default, and the parser's result is ignored: the default stands whenever
        // the parser writes nothing.
        auto value = static_cast<Unsigned>(defaultValue);
        parse(text.c_str(), &value);
        TraceNumber(kLoad, szwName, value);
        return static_cast<Number>(value);
    }

    template <class Unsigned>
    void SaveNumber(const wchar_t* szwName, Unsigned value) {
        TraceNumber(kSave, szwName, value);
        DoDataWrite(szwName, std::to_string(value));
    }

    /// Writers rename, so the lock is needed only for a second attempt.
    std::optional<std::string> DoRead(const wchar_t* szwName) const try {
        const ZQDBG::CDbgTimeMeasurer3 timer(kFlagsModule, "`anonymous-namespace'::FileConfigFlagsImpl::DoRead", 5);
        CheckName(szwName);
        HoldIfSecret(szwName);
        const std::wstring path = PathAppend(m_wstrRoot, szwName);
        try {
            return ReadFlagFile(path);
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kFlagsModule, {5, 4});
            // A missing file or folder is the normal state of an unset flag and is answered at
            // once, without the lock. Other failures go on to the second attempt.
            if (ZQERR::IsError(error, kModule, ErrNotFound) || ZQERR::IsError(error, kModule, ErrNoSuchPath))
                return std::nullopt;
        }
        const AutoFileSemaphore lock(LockPath(), true, kNoLockTimeout);
        return ReadFlagFile(path);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kFlagsModule, {5});
        return std::nullopt;
    }

    // A failed save is traced and goes no further: the caller gets no sign of it.
    void DoDataWrite(const wchar_t* szwName, std::string_view bytes) const try {
        CheckName(szwName);
        // Must come before the lock, whose file lies in this folder.
        ZQSTD_CreatePath3(m_wstrRoot.c_str(), true);
        const std::wstring target = PathAppend(m_wstrRoot, szwName);
        const AutoFileSemaphore lock(LockPath(), false, kNoLockTimeout);
        // A cloud target is overwritten in place under the lock, with neither scratch file nor
        // rename.
        if (ZQSTD_IO::IsCloudPath(target))
            return WriteFlagFile(OpenFile(target, kCreateAlways, kAccessWrite, kFileSequential, true), bytes);

        // Whoever may write the folder may plant a link or a pipe under this name: the save then fails and the
        // planted name stays, since the scratch file is only ever created anew and removed when it is ours. It
        // takes the flag's mode before the first byte is written, as the value may be a secret.
        const std::wstring scratch = PathAppend(m_wstrRoot, Format(L"~%ls~", szwName));
        CAutoPtr<File> file = CreateScratchFile(scratch, target, kFileSequential);
        // Armed only once the scratch file has been created, and dismissed after the rename, when
        // the scratch name is no longer in use. An exception in between removes the unfinished
        // file.
        ScopeExit removeScratch([&] { ZQSTD_Unlink3(scratch.c_str(), false, false); });
        WriteFlagFile(std::move(file), bytes);
        ZQSTD_Rename2(scratch.c_str(), target.c_str());
        removeScratch.Dismiss();
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kFlagsModule);
    }

    std::wstring m_wstrRoot;
};

}  // namespace

CAutoPtr<ConfigFlags> MakeFileConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion,
                                          const wchar_t* szwSubKey, FlagsRoot rootType) {
    return MakeObject<FileConfigFlagsImpl>(szwProduct, szwVersion, szwSubKey, rootType);
}

}  // namespace ZQSTD

#include "std/io/cloud/content.h"

#include <vector>

#include "std/base/md5.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/file_info.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace ZQCLOUDSTG {
namespace {

constexpr uint32_t kChunkSize = 102'400;
constexpr uint32_t kHashSize = std::tuple_size_v<ZQSTD::Md5Digest>;

template <class Consumer>
void ForEachChunk(ZQSTD::File* file, Consumer consume) {
    std::vector<char> chunk(kChunkSize);
    for (uint32_t count = kChunkSize; count == kChunkSize;) {
        count = file->Read(chunk.data(), kChunkSize);
        consume(chunk.data(), count);
    }
}

void MoveIntoPlace(const std::wstring& source, const std::wstring& target) {
    if (const std::wstring folder = ZQSTD::FolderPart(target); !folder.empty())
        ZQSTD_CreatePath3(folder.c_str(), false);
    ZQSTD_RenameFileEx2(source.c_str(), target.c_str(), false, false);
}

}  // namespace

ZQSTD::CAutoPtr<ZQSTD::File> OpenToRead(const std::wstring& path, bool bCloudAware) {
    return ZQSTD::OpenFile(path, ZQSTD::kOpenExisting, ZQSTD::kAccessRead, ZQSTD::kFileSequential, bCloudAware);
}

std::wstring GetContentPath(const std::wstring& contentsFolder, ZQSTD::MemoryChunk* pHash) {
    ZQSTD_CHECK(pHash && pHash->GetDataSize() == kHashSize, pHash);
    return ZQSTD_IO::HashedPath(contentsFolder, ZQSTD::Chunk2HexW(pHash));
}

uint64_t WriteContentFromFile(ZQSTD::File* source, ZQSTD::File* target) try {
    constexpr const char* kName = "ZQCLOUDSTG::WriteContentFromFile";
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: Copy content from one file to another", kName);
    const auto size = static_cast<uint64_t>(source->GetSize());
    ForEachChunk(source, [&](const char* data, uint32_t count) { target->Write(data, count); });
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: %d bytes copied", kName, size);
    return size;
} catch (...) {
    ZQCLOUD_RETHROW();
}

uint64_t WriteContentFromDiskFile(const wchar_t* szwSource, ZQSTD::File* target) {
    constexpr const char* kName = "ZQCLOUDSTG::WriteContentFromDiskFile";
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: Copy content from '%ls' to another file", kName, szwSource);
    const uint64_t size = WriteContentFromFile(OpenToRead(szwSource, false), target);
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: %d bytes copied", kName, size);
    return size;
}

Hash CalcHashFromFile(const wchar_t* szwFile) {
    ZQSTD::Md5Context context;
    ForEachChunk(OpenToRead(szwFile, true), [&](const char* data, uint32_t count) { context.Update(data, count); });
    return ZQSTD::MakeMemoryChunk(context.Finish().data(), kHashSize);
}

Hash ReadHashFromFile(const wchar_t* szwFile) try {
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: Read hash from '%ls'", "ZQCLOUDSTG::ReadHashFromFile", szwFile);
    char bytes[kHashSize + 1];
    if (OpenToRead(szwFile, false)->Read(bytes, sizeof bytes) != kHashSize)
        ZQSTD_THROW_TEXT(ZQSTD::ErrCriticalFault, L"%ls",
                         ZQSTD::FormatInserts(L"Wrong size of hash-file '%1'", {szwFile}));
    return ZQSTD::MakeMemoryChunk(bytes, kHashSize);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void WriteHashToFile(ZQSTD::MemoryChunk* hash, const std::wstring& path, const std::wstring& tempFolder) {
    TempFileCreator file(tempFolder, path);
    file.GetFile()->Write(hash->GetDataPtr(), static_cast<uint32_t>(hash->GetDataSize()));
    file.Commit();
}

void MoveContentFile(const wchar_t* szwSource, const std::wstring& wstrTarget) {
    if (ZQSTD_IfExists3(wstrTarget.c_str(), false)) {
        ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: Skip moving '%ls' -> '%ls'", "ZQCLOUDSTG::MoveContentFile", szwSource,
                    wstrTarget);
        return;
    }
    try {
        MoveIntoPlace(szwSource, wstrTarget);
    } catch (...) {
        ZQERR::ErrorPtr error = ZQCLOUD_TRACE_CAUGHT();
        // Another writer may have placed the same content first.
        if (!ZQSTD_IfExists3(wstrTarget.c_str(), false))
            ZQERR::Throw(std::move(error));
    }
}

TempFileCreator::TempFileCreator(const std::wstring& wstrFolder, std::wstring wstrTargetPath)
    : m_pFile(ZQSTD::OpenFile(ZQSTD::PathAppend(wstrFolder, ZQSTD::CreateUuidString()), ZQSTD::kCreateNew,
                              ZQSTD::kAccessWrite, ZQSTD::kFileSequential, false)),
      m_wstrTargetPath(std::move(wstrTargetPath)) {}

TempFileCreator::~TempFileCreator() {
    try {
        if (m_pFile)
            ZQSTD_Unlink3(m_pFile->GetFileName().c_str(), false, false);
    } catch (...) {
        ZQCLOUD_TRACE_CAUGHT();
    }
}

uint64_t TempFileCreator::CopyFrom(const wchar_t* szwFilename) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFilename), szwFilename);
    if (!ZQSTD_IfExists3(szwFilename, false))
        ZQSTD_THROW(ZQSTD::ErrNotFound);
    return WriteContentFromDiskFile(szwFilename, m_pFile);
}

void TempFileCreator::Commit() {
    if (const auto file = std::exchange(m_pFile, nullptr)) {
        file->Close();
        MoveIntoPlace(file->GetFileName(), m_wstrTargetPath);
    }
}

}  // namespace ZQCLOUDSTG

#include "std/io/listing.h"

#include "platform/file_system.h"
#include "std/conv/conv.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/file_errors.h"
#include "std/io/path.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

bool MatchesMask(std::wstring_view name, std::wstring_view mask) {
    if (mask == L"*.*")
        return true;
    // After a mismatch the last star takes one more character.
    size_t afterStar = std::wstring_view::npos;
    size_t starEnd = 0;
    size_t m = 0;
    for (size_t n = 0; n < name.size();) {
        if (m < mask.size() && mask[m] == L'*') {
            afterStar = ++m;
            starEnd = n;
        } else if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (afterStar != std::wstring_view::npos) {
            m = afterStar;
            n = ++starEnd;
        } else {
            return false;
        }
    }
    return mask.find_first_not_of(L'*', m) == std::wstring_view::npos;
}

bool IsFolder(const std::string& path) {
    platform::FileStatus status;
    return platform::GetFileStatus(path, platform::Links::Follow, status) == platform::kSuccess &&
           status.type == platform::FileType::Folder;
}

bool IsHidden(const FindData& entry) {
    return entry.name.starts_with(L'.');
}

void GetByMask(const std::wstring& mask, bool files, std::vector<std::wstring>& names) {
    names.clear();
    const std::wstring folder = FolderPart(mask);
    if (!folder.empty() && ZQSTD_IO::IsCloudPath(folder))
        ZQSTD_IO::GetHashedStorage()->GetCloudByMask(folder, NamePart(mask), files, names);
    else if (files)
        ProcessFilesByMask(GfmProcess{names}, mask);
    else
        ProcessFilesByMask(GdmProcess{names}, mask);
}

}  // namespace

void ProcessFilesByMask(const FindCollector& collector, const std::wstring& wstrMask) try {
    ZQSTD_TRACE(4, kModule, L"%hs('%ls')\n", "ZQSTD::ProcessFilesByMask", wstrMask);
    const std::wstring parent = FolderPart(wstrMask);
    const std::wstring nameMask = NamePart(wstrMask);
    const std::string folder = parent.empty() ? "./" : ZQSTD_IO::NativePath(parent);
    std::vector<std::string> names;
    ZQIO_THROW_IF_FAILED(platform::ListFolder(folder, names));
    for (const std::string& nativeName : names) {
        const std::wstring name = AnsiToWide(nativeName);
        if (MatchesMask(name, nameMask))
            collector(parent, {name, IsFolder(folder + nativeName)});
    }
} catch (...) {
    ZQIO_RETHROW_AT(3, LocFileAccess, wstrMask.c_str());
}

void GfmProcess::operator()(const std::wstring& parent, const FindData& entry) const {
    if (!CheckFsObjectName(entry.name.c_str())) {
        ZQSTD_TRACE(1, kModule, L"%hs: Ignoring strange file name '%ls' of parent '%ls'",
                    "ZQSTD::GfmProcess::operator ()", entry.name, parent);
    } else if (!entry.isFolder && !(skipHidden && IsHidden(entry))) {
        names.push_back(entry.name);
    }
}

void GdmProcess::operator()(const std::wstring& parent, const FindData& entry) const {
    if (!CheckFsObjectName(entry.name.c_str())) {
        ZQSTD_TRACE(1, kModule, L"%hs: Ignoring strange subdir name '%ls' of parent '%ls'",
                    "ZQSTD::GdmProcess::operator ()", entry.name, parent);
    } else if (entry.isFolder && !(skipHidden && IsHidden(entry))) {
        names.push_back(entry.name);
    }
}

}  // namespace ZQSTD

void ZQSTD_GetFilesByMask(const std::wstring& wstrMask, std::vector<std::wstring>& names) {
    ZQSTD::GetByMask(wstrMask, true, names);
}

void ZQSTD_GetDirsByMask(const std::wstring& wstrMask, std::vector<std::wstring>& names) {
    ZQSTD::GetByMask(wstrMask, false, names);
}

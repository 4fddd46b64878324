/*
 * Works out the data folder and the registry paths of this instance, so that instances with
 * different suffixes stay apart. GetDefaultDir_ tries its sources in order, and a source that has
 * nothing yields an empty string, which sends the search on to the next. On a cluster the cluster
 * folder takes the place of the registry root, unless the caller asks for no cluster disk.
 */
#include "std/startup/product_paths.h"

#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/io/path.h"
#include "std/startup/cluster.h"
#include "std/startup/suffix.h"
#include "std/startup/trace_modules.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

constexpr const wchar_t* kDataDirTemplate = L"%ALLUSERSPROFILE%/TalvorenLab/nodeward";
// Fixed, not built by GetComponentRegPath, so the lookup does not depend on the current suffix.
constexpr const wchar_t* kClusterDiskKey = LR"(Software\TalvorenLab\Components\34_cluster\.core\.independent\cluster)";
constexpr const char* kRootPathVariable = "ZQVTQG_ROOT_PATH";

bool IsTestInstance() {
    return GetLlSuffix() == L"ZQTST";
}

std::wstring MyExpandEnvStrings(const std::wstring& text) try { return ExpandEnvStrings(text.c_str()); } catch (...) {
    ZQERR_TRACE_CAUGHT(kSuffixModule, {5});
    return {};
}

std::wstring WithoutTrailingSlashes(std::wstring path) {
    TrimTrailingSlashes(path);
    return path;
}

std::wstring FolderOfInstance(const std::wstring& stem) {
    // The stem may come with or without a slash at its end: /srv/data/ and the suffix b give
    // /srv/data_b/.
    return WithoutTrailingSlashes(stem) + GetLlSuffixDecorated() + L'/';
}

std::wstring GetRootPathFromRegistryI() try {
    RegKey key;
    std::wstring wstrPath;
    // Either call returns a non-zero code on failure, and the empty result then makes
    // GetDefaultDir_ use its defaults.
    if (key.Open(GetComponentRegPath(kCoreProduct, kIndependentVersion)) ||
        key.QueryStringValue(wstrPath, L"ZQVTQG_ROOT_PATH"))
        return {};
    ZQSTD_ASSERT(!wstrPath.empty());
    wstrPath = MyExpandEnvStrings(wstrPath);
    // No suffix is added here, because the registry key already lies under the root of the
    // instance.
    return wstrPath.empty() ? wstrPath : WithoutTrailingSlashes(wstrPath) + L'/';
} catch (...) {
    ZQERR_TRACE_CAUGHT(kSuffixModule, {5});
    return {};
}

std::wstring GetFocClusterDiskDefinedI() try {
    RegKey key;
    std::wstring disk;
    platform::ErrorCode error = key.Open(kClusterDiskKey);
    if (!error)
        error = key.QueryStringValue(disk, L"cluster_disk");
    if (error)
        ZQERR::TraceError(MakeSystemError(nullptr, error, __FILE__, __LINE__, true), ZQERR_SITE(kSuffixModule));
    // The mount stands in both when the key or value is missing and when the value is empty.
    return disk.empty() ? WithoutTrailingSlashes(GetFocDataMount()) : disk;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kSuffixModule);
    return {};
}

std::wstring GetClusterRootPathI() {
    if (std::wstring disk = GetFocClusterDiskDefinedI(); !disk.empty())
        return disk;
    if (const std::wstring root = GetEnvString(kRootPathVariable); !root.empty())
        return FolderOfInstance(root);
    std::wstring wstrResult = MyExpandEnvStrings(Format(L"%ls_cluster/", kDataDirTemplate));
    ZQSTD_ASSERT(!wstrResult.empty());
    return wstrResult;
}

std::wstring GetDefaultDir_(const wchar_t* szwTemplate, bool bNoClusterDisk) {
    std::wstring folder = !bNoClusterDisk && ZQSTD_StIsCluster() ? GetClusterRootPathI() : GetRootPathFromRegistryI();
    if (folder.empty()) {
        const std::wstring root = GetEnvString(kRootPathVariable);
        folder = FolderOfInstance(root.empty() ? MyExpandEnvStrings(szwTemplate) : root);
    }
    // Wins over every other source, but only for the test instance; for others the variable has no
    // effect.
    if (std::wstring testFolder = GetEnvString("ZQVTQG_ROOT_DIR_EXT"); !testFolder.empty() && IsTestInstance())
        folder = std::move(testFolder);
    ZQSTD_TRACE(3, kSuffixModule, L"GetDefaultDir_('%ls') returned '%ls'\n", szwTemplate, folder);
    return folder;
}

}  // namespace

std::wstring GetComponentsRegRoot() {
    // The test instance has a fixed root of its own. For others the suffix is part of the root: b
    // gives Software\TalvorenLab\Components\34_b.
    return IsTestInstance() ? LR"(Software\qtujhaetdl\)"
                            : LR"(Software\TalvorenLab\Components\34)" + GetLlSuffixDecorated();
}

std::wstring GetComponentRegPath(const wchar_t* szwProduct, const wchar_t* szwVersion) {
    return Format(L"%ls\\%ls\\%ls", GetComponentsRegRoot(), szwProduct, szwVersion);
}

platform::ErrorCode OpenDebugRegKey(const wchar_t* szwProduct, const wchar_t* szwVersion, RegKey& key) {
    return key.Open(GetComponentRegPath(szwProduct, szwVersion) + L"\\Debug");
}

std::wstring GetDefaultDataDir(bool bNoClusterDisk) {
    return GetDefaultDir_(kDataDirTemplate, bNoClusterDisk);
}

}  // namespace ZQSTD

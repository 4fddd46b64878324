/*
 * Decides whether a path belongs to the cloud by matching its normalised form against two sets of
 * patterns, where a disk pattern overrules a cloud one. The answer is no for every path unless the
 * test variable is set and the storage exists. CreateMaskStorage has to run before patterns are
 * added.
 */
#include "std/io/cloud/mask_storage.h"

#include <atomic>

#include "std/base/pointer.h"
#include "std/err/error.h"
#include "std/io/cloud_path.h"
#include "std/io/path.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace ZQSTD_IO {
namespace {

using ZQSTD::kModule;

enum class Switch { Unread, Off, On };

// Threads that meet Unread together may each read the environment; they store the same answer as
// long as the variable does not change.
constinit std::atomic<Switch> g_testSwitch{Switch::Unread};
constinit ZQSTD::CPointer<FctMaskStorage> g_maskStorage;

}  // namespace

// Adding the same text twice keeps the first expression, as try_emplace leaves an existing key
// alone.
void FctMaskStorage::AddPattern(const wchar_t* szwMask, int nType) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwMask), szwMask);
    ZQSTD_CHECK(nType == kDiskPattern || nType == kCloudPattern, nType);
    ZQSTD_ASSERT(g_maskStorage);
    const bool isCloud = nType == kCloudPattern;
    ZQSTD_TRACE(4, kModule, isCloud ? L"Cloud pattern '%ls' added" : L"Disk pattern '%ls' added", szwMask);
    (isCloud ? g_maskStorage->m_cloud : g_maskStorage->m_disk)
        .try_emplace(szwMask, szwMask, ZQSTD::Regex::Case::Ignored);
}

// Cloud pattern only: returns true and sets the flag. Both kinds: returns false, yet the flag is
// true, which marks a disk path inside a cloud folder. Disk only or neither: both are false.
bool FctMaskStorage::Match(const wchar_t* szwPath, bool* pbInCloudDir) const {
    constexpr const char* kName = "ZQSTD_IO::FctMaskStorage::Match";
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwPath), szwPath);
    const std::wstring key = NormalizePath(szwPath);
    const std::wstring* disk = FindMatch(m_disk, key);
    const std::wstring* cloud = FindMatch(m_cloud, key);
    if (disk)
        ZQSTD_TRACE(4, kModule, L"%hs: Path '%ls' matches disk pattern '%ls'", kName, szwPath, *disk);
    if (cloud && disk)
        ZQSTD_TRACE(4, kModule, L"%hs: Path '%ls' is a disk path located in cloud dir, pattern='%ls'", kName, szwPath,
                    *cloud);
    else if (cloud)
        ZQSTD_TRACE(4, kModule, L"%hs: Path '%ls' matches cloud pattern '%ls'", kName, szwPath, *cloud);
    else if (!disk)
        ZQSTD_TRACE(1, kModule, L"%hs: Unmatched path '%ls' !", kName, szwPath);
    *pbInCloudDir = cloud != nullptr;
    return cloud && !disk;
}

// Goes in the map's key order, not the order of adding. The pointer refers to a key in the map and
// lasts as long as that entry.
const std::wstring* FctMaskStorage::FindMatch(const Patterns& patterns, const std::wstring& path) {
    for (const auto& [text, expression] : patterns) {
        if (expression.Matches(path))
            return &text;
    }
    return nullptr;
}

void CreateMaskStorage() {
    g_maskStorage = std::make_unique<FctMaskStorage>();
}

void DestroyMaskStorage() {
    g_maskStorage.reset();
}

// Any value that is not empty switches the mode on, even "0".
bool ReadCloudStorageTestEnv() {
    return !ZQSTD::GetEnvString(kCloudTestVariable).empty();
}

bool IsCloudStorageTestMode() {
    if (g_testSwitch == Switch::Unread)
        g_testSwitch = ReadCloudStorageTestEnv() ? Switch::On : Switch::Off;
    return g_testSwitch == Switch::On;
}

bool MatchCloudPath(const wchar_t* szwPath, bool* pbInCloudDir) {
    *pbInCloudDir = false;
    // The flag was cleared first because Match, which sets it, is skipped when the mode is off or
    // the storage does not exist.
    return IsCloudStorageTestMode() && g_maskStorage && g_maskStorage->Match(szwPath, pbInCloudDir);
}

bool IsCloudPath(const std::wstring& wstrPath) {
    bool inCloudFolder = false;
    return MatchCloudPath(wstrPath.c_str(), &inCloudFolder);
}

}  // namespace ZQSTD_IO

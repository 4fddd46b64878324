/*
 * Puts the cloud test mode into effect for the lifetime of one object. The constructor installs
 * the storages and then registers the path patterns that tell cloud paths from disk paths; the
 * destructor runs the caller's callback and takes the storages down again. Outside the test mode
 * both return at once, so the callback is not run either. The data folder as a whole is registered
 * as cloud, and the exceptions that stay on the disk follow it.
 */
#include "std/err/catch.h"
#include "std/io/cloud/mask_storage.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/cloud_setup.h"
#include "std/io/path.h"
#include "std/io/temp_folders.h"
#include "std/memory/shared_heap.h"
#include "std/startup/product_paths.h"
#include "std/startup/program_path.h"
#include "std/strings/strings.h"
#include "std/time/scope_timer.h"

namespace ZQCLOUDSTG_LOCS {
namespace {

using ZQSTD_IO::kCloudPattern;
using ZQSTD_IO::kDiskPattern;

constexpr const wchar_t* kModule = L"ZQCLOUDSTG_LOCS";

struct DiskRule {
    const wchar_t* folder;  ///< Below the product data folder; null for a rule that holds anywhere.
    // A regular expression for what follows the folder in the path.
    const wchar_t* pattern;
};

/// What stays on the disk of the product data folder, the rest of which lives in the cloud.
constexpr DiskRule kDiskRules[] = {
    {L".cloudcache", L".*"},
    {L".cloudcache_temp", L".*"},
    {L".testcloud", L".*"},
    {L"", LR"(.*\\EphemeralFlags\\.*)"},
    {nullptr, L".*?SS_RUNTIME.*?"},
    {L"logs", L".*"},
    {L".fslocks", L".*"},
    {L"products", LR"(.+\.lck)"},
    {L"4816", L".*?ZQERV-4816.*?"},
    {L"4816/dat/extaud", LR"(.*?extaud\.db)"},
    {L"4816/.working/fulltext", L".*"},
    {L"4816/.working/FTServer/temp", L".*"},
    {L"4816/.working/FTServer", LR"(.*?\.package\\filesinfo\.db)"},
    {L"4816/.working/RevokeCache", L".*"},
    {L"4816/.working/share/Updates", L".*"},
    {L"4816/bases", L".*"},
    {L"4852", L".*?ZQERV-4852.*?"},
    {L"4852/$FTClTmp", L".*?"},
    {L"4852/.qrvbkp", L".*?"},
    {L"4852/NlstCollectorStorage", L".*?"},
    {L"4852/NlstLastChangeStorage", L".*?"},
    {L"4852/NlstSyncCacheStorage", L".*?"},
};

void AddRule(const std::wstring& wstrPrefix, const std::wstring& wstrPattern, int nType) {
    const std::wstring folder = ZQSTD_IO::NormalizePath(ZQSTD::PathAppend(wstrPrefix, L"").c_str());
    // Only the folder is escaped, because it is literal text in which a '.' must match nothing but
    // a dot. The pattern goes behind it unescaped.
    ZQSTD_IO::FctMaskStorage::AddPattern((ZQSTD::EscapeRegex(folder) + wstrPattern).c_str(), nType);
}

void AddRules() {
    AddRule(ZQSTD::GetExeDirectory(), L".*", kDiskPattern);
    AddRule(ZQSTD::ZQSTDTMP::GetTmpData()->TmpGetSysRootFolder(), L".*", kDiskPattern);
    const std::wstring dataFolder = ZQSTD::GetDefaultDataDir(false);
    AddRule(dataFolder, L".*", kCloudPattern);
    for (const DiskRule& rule : kDiskRules)
        AddRule(rule.folder ? ZQSTD::PathAppend(dataFolder, rule.folder) : L"", rule.pattern, kDiskPattern);
}

/// The store that another module of the process offers, if any. The switch's value "1" asks for the local one.
ZQCLOUDSTG::BlobStorageProxy* FindSharedBlobStorage() {
    // The null makes InitCloudStorage create the local store, even if another module offers one.
    if (ZQSTD::GetEnvString(ZQSTD_IO::kCloudTestVariable) == L"1")
        return nullptr;
    const ZQSTD::SharedRecord& record = ZQSTD::GetSharedRecord();
    ZQSTD_ASSERT_TEXT(record.users > 0, "g_pProcessAttr");
    // The cast checks nothing at run time, so whoever fills blobStore must have put a pointer of
    // this type there. A null is passed on and also leads to the local store.
    return static_cast<ZQCLOUDSTG::BlobStorageProxy*>(record.blobStore.load());
}

}  // namespace

SetupCloudStorages::SetupCloudStorages(std::function<void()> deinitializer)
    : m_deinitializer(std::move(deinitializer)) {
    if (!ZQSTD_IO::IsCloudStorageTestMode())
        return;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQCLOUDSTG_LOCS::SetupCloudStorages::SetupCloudStorages", 1);
    try {
        // The storages come before the rules, so that a path is not declared a cloud path while
        // there is nothing to serve it.
        ZQSTD_IO::InitCloudStorage(FindSharedBlobStorage());
        AddRules();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever was
        // installed is taken down here.
        ZQSTD_IO::DeinitCloudStorage();
        ZQERR_TRACE_AND_RETHROW(L"");
    }
}

SetupCloudStorages::~SetupCloudStorages() {
    // The mode is asked for again and not remembered, so it must not change during the object's
    // life.
    if (!ZQSTD_IO::IsCloudStorageTestMode())
        return;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQCLOUDSTG_LOCS::SetupCloudStorages::~SetupCloudStorages", 1);
    // The callback runs while the storages are still installed, so it can use them. An exception
    // from it would end the process, as a destructor is noexcept by default.
    if (m_deinitializer)
        m_deinitializer();
    ZQSTD_IO::DeinitCloudStorage();
}

}  // namespace ZQCLOUDSTG_LOCS

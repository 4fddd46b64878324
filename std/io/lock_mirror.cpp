#include <optional>

#include "std/base/ids.h"
#include "std/conf/config_flags.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud_path.h"
#include "std/io/file_layer.h"
#include "std/io/file_semaphore.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/startup/cluster.h"
#include "std/startup/command_line.h"
#include "std/startup/product_paths.h"
#include "std/startup/suffix.h"
#include "std/time/scope_timer.h"

namespace ZQSTD_IO {
namespace {

using ZQSTD::kModule;

struct MirrorFolders {
    std::wstring source;  ///< Normalised.
    std::wstring destination;
};

/// Empty while nothing is mirrored. It changes only when the runtime base starts.
constinit std::optional<MirrorFolders> g_mirror;

std::wstring Init_SetupFileSemMirroringDir_ReadFlag() try { return ZQSTD::GetFocDataMount(); } catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
    return {};
}

MirrorFolders ChooseFolders() {
    const bool isCloud = IsCloudStorageTestMode();
    std::optional<ZQSTD::SetLlSuffixForThread> clusterSuffix;
    if (!isCloud && !ZQSTD::IsUnitTestEnv())
        clusterSuffix.emplace();
    const std::wstring source = isCloud ? ZQSTD::GetDefaultDataDir(false) : Init_SetupFileSemMirroringDir_ReadFlag();
    return {NormalizePath(source.c_str()), ZQSTD::GetDefaultDataDir(true)};
}

}  // namespace

void Init_SetupFileSemMirroringDir() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD_IO::Init_SetupFileSemMirroringDir", 1);
    g_mirror.reset();
    if (StartedAsUnitTest() || ReadCloudStorageTestEnv())
        g_mirror = ChooseFolders();
}

MirroredPath FileSemMirrorPath(const wchar_t* szwLckFile) {
    ZQSTD_CHECK(szwLckFile, szwLckFile);
    MirroredPath result{szwLckFile, false};
    if (!g_mirror || g_mirror->source.empty())
        return result;
    if (const std::wstring key = NormalizePath(szwLckFile); key.starts_with(g_mirror->source)) {
        ZQSTD_ASSERT_TEXT(!g_mirror->destination.empty(), "!g_wstrFileSemDstMirrorDir.empty()");
        result = {
            HashedPath(ZQSTD::PathAppend(g_mirror->destination, L".fslocks"), Md5HexDigest(ZQSTD::WideToUtf8(key))),
            true};
        ZQSTD_CreatePath3(ZQSTD::FolderPart(result.path).c_str(), true);
    }
    ZQSTD_TRACE(5, kModule, L"%hs('%ls') returns '%ls'", "ZQSTD_IO::FileSemMirrorPath", szwLckFile, result.path);
    return result;
}

}  // namespace ZQSTD_IO

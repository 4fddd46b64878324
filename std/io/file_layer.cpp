#include "std/io/file_layer.h"

#include <atomic>

#include "std/base/module.h"
#include "std/io/cloud/mask_storage.h"
#include "std/io/cloud_path.h"
#include "std/startup/command_line.h"

namespace ZQSTD_IO {
namespace {

constinit ZQSTD::CountedModule g_module;
constinit std::atomic<bool> g_startedAsUnitTest{false};

}  // namespace

void Initialize() {
    g_module.Start([] {
        g_startedAsUnitTest = ZQSTD::IsUnitTestEnv();
        CreateMaskStorage();
    });
}

void Deinitialize() {
    g_module.Stop(DestroyMaskStorage);
}

bool StartedAsUnitTest() {
    return g_startedAsUnitTest;
}

bool WaitsForDisk() {
    return !g_startedAsUnitTest || !ZQSTD::IsUnitTestEnv();
}

}  // namespace ZQSTD_IO

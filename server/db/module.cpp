/*
 * Holds the module's shared state: its start count, its live objects and the flag of a failed
 * database.
 */
#include "server/db/module.h"

#include "server/db/storage.h"

namespace {

// Initialized at compile time, so static constructors elsewhere can already use them.
constinit ZQSTD::CountedModule g_module;
constinit ZQSTD::ModuleCounter g_liveObjects;
constinit std::atomic<bool> g_databaseFailed{false};

}  // namespace

void ZQDB_Init() {
    g_module.Start([] { g_databaseFailed = false; });
}

void ZQDB_Deinit() {
    g_module.Stop([] { g_liveObjects.WaitForZero(); });
}

namespace ZQDB {

ZQSTD::ModuleCounter& LiveObjects() {
    return g_liveObjects;
}

void SetDatabaseFailed() {
    g_databaseFailed = true;
}

bool HasDatabaseFailed() {
    return g_databaseFailed;
}

}  // namespace ZQDB

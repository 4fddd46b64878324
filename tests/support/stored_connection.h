#pragma once

#include "std/io/operations.h"
#include "std/par/params.h"
#include "std/startup/product_paths.h"
#include "zaz/prss/location.h"
#include "zaz/prss/settingsstorage.h"

namespace support {

/// Replaces the section of the installation's settings that holds its database server, which the program reads in
/// settings mode, by `section`. The settings storage module must be started, on a fresh profile.
inline void StoreServerSection(ZQPAR::Params* section) {
    ZQSTD_CreatePath3(ZQSTD::GetDefaultDataDir(false).c_str(), false);
    ZQSTD::CAutoPtr<ZQPRSS::SettingsStorage> storage;
    ZQPRSS_CreateSettingsStorage(ZQPRSS_GetSettingsStorageLocation(), ZQSTD::kOpenAlways, ZQSTD::kAccessReadWrite,
                                 storage.Out());
    storage->CreateSection(L"4816", L"1.0.0.0", L"87");
    storage->Clear(L"4816", L"1.0.0.0", L"87", section);
}

/// Keeps `connection` as the installation keeps the connection data of its database server.
inline void StoreConnectionData(ZQPAR::Params* connection) {
    StoreServerSection(ZQPAR::MakeParams({{L"ZQSRV_CONNECTION_DATA", connection}}));
}

}  // namespace support

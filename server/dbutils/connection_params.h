#pragma once

#include "server/dbutils/db_install.h"
#include "std/par/params.h"

namespace ZQDBINST {

/// The arguments of ZQDBINST_Create. Any text may be null.
struct ConnectionSettings {
    const wchar_t* serverType = nullptr;
    const wchar_t* login = nullptr;
    const wchar_t* password = nullptr;
    const wchar_t* host = nullptr;
    int32_t port = 0;
    const wchar_t* database = nullptr;
    const wchar_t* schema = nullptr;
    const wchar_t* tablespace = nullptr;
    ServerSource source = ServerSource::Settings;
};

/// The connection data, with the server type's defaults. An unknown type raises ZQSTD 1193.
ZQPAR::ParamsPtr BuildConnectionParams(const ConnectionSettings& settings);

}  // namespace ZQDBINST

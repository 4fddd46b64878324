#pragma once

#include "server/db/backend/module.h"

namespace ZQDBADO {

inline constexpr const wchar_t* kModule = L"ZQDBADO";

extern constinit ZQDB::BackendModule g_backend;

/// The backend's version of the shared catch frame: traced twice at level 3, and at level 1 unless a deadlock or a
/// lost connection explains it. A layer error is converted with `context` cut to 256 characters.
#define ZQDBADO_CATCH(context) \
    ::ZQDBADO::TraceAndRethrow(::ZQDBADO::CaughtError(context, nullptr, nullptr), ZQERR_SITE(::ZQDBADO::kModule))

}  // namespace ZQDBADO

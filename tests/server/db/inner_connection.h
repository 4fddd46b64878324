#pragma once

#include <gtest/gtest.h>

#include "server/db/backends.h"

namespace ZQDB {

/// The factory that `backend` makes for `data`. Throws what the backend hands back, which is a factory or an error.
inline ZQSTD::CAutoPtr<DbInnerConnectionFactory> CreateInnerFactory(const Backend& backend, ZQPAR::Params* data) {
    ZQSTD::CAutoPtr<DbInnerConnectionFactory> factory;
    ZQERR::ErrorPtr error;
    backend.m_pCreateFactory(data, factory.Out(), error.Out());
    EXPECT_NE(!factory, !error);
    ZQERR::RethrowError(error);
    return factory;
}

/// A new connection of `factory`.
inline ZQSTD::CAutoPtr<DbInnerConnection> AllocateInner(DbInnerConnectionFactory* factory) {
    ZQSTD::CAutoPtr<DbInnerConnection> connection;
    factory->Allocate(connection.Out());
    return connection;
}

}  // namespace ZQDB

#pragma once

#include "server/db/schema_prepared/catalogue.h"

namespace ZQDBPST_SQLSRV {

/// The SQL Server catalogue: it has no statements, and every operation raises ZQSTD 1194 without touching the
/// connection. Its references and queries are its factory's.
class CDbSqlPst final : public ZQDBPST::Catalogue {
public:
    explicit CDbSqlPst(ZQSTD::ZQBaseQI& owner) : Catalogue(owner, nullptr, "server/db/schema_prepared4sqlsrv") {}
};

}  // namespace ZQDBPST_SQLSRV

#pragma once

#include "server/db/schema_prepared/catalogue.h"

namespace ZQDBPST_POSTGRES {

/// The PostgreSQL catalogue. Each text is one anonymous block that commits after each change it makes, unless the
/// connection has a transaction of its own open. A statement that returns rows leaves them in the result table, which
/// the backend reads and drops.
class CDbSqlPst final : public ZQDBPST::Catalogue {
public:
    explicit CDbSqlPst(ZQSTD::ZQBaseQI& owner);
};

}  // namespace ZQDBPST_POSTGRES

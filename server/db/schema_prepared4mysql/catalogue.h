#pragma once

#include "server/db/schema_prepared/catalogue.h"

namespace ZQDBPST_MYSQL {

/// The MySQL catalogue. A text may hold several statements, which the backend sends as one query; the database's
/// procedure qg_drop_or_clean_temp_table cleans a working table before it is created.
class CDbSqlPst final : public ZQDBPST::Catalogue {
public:
    explicit CDbSqlPst(ZQSTD::ZQBaseQI& owner);
};

}  // namespace ZQDBPST_MYSQL

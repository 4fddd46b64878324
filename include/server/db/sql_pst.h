#pragma once

#include "std/base/object.h"

namespace ZQDBPST {

/// A dialect's catalogue of named statements.
class DbSqlPst : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDBPST::DbSqlPst";
};

}  // namespace ZQDBPST

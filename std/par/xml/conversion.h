#pragma once

#include <schemaStub.h>

#include "std/par/params.h"

namespace ZQPAR {

/// Converts the "node" of a parsed document of `documentBytes`; null without one. `depth` levels of nesting are
/// used up already.
ParamsPtr ParamsFromXml(const param__params& xml, size_t documentBytes, int depth);

}  // namespace ZQPAR

#pragma once

#include "std/par/value.h"

namespace ZQPAR {

/// ZQSTD 1185 while the module is stopped.
void CheckStarted();

/// The process's factory, after that check. No new reference.
ValuesFactory& ProcessFactory();

/// A new factory, for the module's start.
ZQSTD::CAutoPtr<ValuesFactory> NewValuesFactory();

}  // namespace ZQPAR

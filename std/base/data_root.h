#pragma once

#include "std/thr/object_lock.h"

namespace ZQSTD {

/// The usage lock of the default data root, which refuses uses while the root changes. For tests that hold a change
/// open.
ObjectLock& DataRootUsage();

}  // namespace ZQSTD

#pragma once

namespace ZQSTD {

/// Traces what support staff read first: the account, the command line with its password masked, the system, the
/// processors, the memory and the loaded modules. It never throws.
void TraceVersions();

}  // namespace ZQSTD

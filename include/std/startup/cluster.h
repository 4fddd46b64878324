#pragma once

#include <string>

#include "std/startup/suffix.h"

namespace ZQSTD {

/// The sub-key of the core flags that describes the product's own failover cluster.
inline constexpr const wchar_t* kZqFocSubKey = L"zqfoc";

/// That cluster's data folder, as the flags of the current suffix give it; empty when they give none.
std::wstring GetFocDataMount();

/// The kind of failover cluster that this computer is a node of. It never throws, and changes the suffix for a
/// moment.
FocType GetFocNodeType();

}  // namespace ZQSTD

namespace ZQINITMAIN {

/// On a cluster node, switches the process to the cluster's suffix. Call it before anything derives a path.
void ServerUtil_InitFco();

}  // namespace ZQINITMAIN

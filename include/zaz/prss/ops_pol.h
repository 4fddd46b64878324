#pragma once

#include "std/par/params.h"

namespace ZQPRSS {

/// A policy wraps each setting in a node of these two entries: the value, which may be a container of further nodes
/// or an array that holds some, and whether it is mandatory. Inside an array, the array's flag counts.
inline constexpr const wchar_t* kPolicyValue = L"ZQPRSS_Val";
inline constexpr const wchar_t* kPolicyMandatory = L"ZQPRSS_Mnd";

/// Unwraps a policy into its mandatory and its default settings; a part without any is null. A container that is
/// not wrapped is itself the default part. Every argument may be null. A malformed node is ErrPolicyFormat, which
/// names its place and chains the cause.
void GetMandatoryAndDefault(ZQPAR::Params* pPolicy, ZQPAR::Params** ppMandatory, ZQPAR::Params** ppDefault);

}  // namespace ZQPRSS

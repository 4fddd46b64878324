#pragma once

#include <string>

#include "std/par/params.h"

namespace ZQPRSS {

/// ZQSTD 1191 when the values, which may be null, are too big or too many for one section. A policy may hold more.
/// This is for callers to apply: no storage does.
void CheckSectionSize2(const std::wstring& product, const std::wstring& version, const std::wstring& section,
                       ZQPAR::Params* params);

}  // namespace ZQPRSS

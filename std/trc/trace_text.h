#pragma once

#include <string>
#include <vector>

#include "std/trc/format.h"

// The lines that a trace consists of, wherever they go.
namespace ZQSTD::details {

using TraceLines = std::vector<std::wstring>;

/// One message behind its prefix; a long one takes several lines.
TraceLines MessageLines(int level, const wchar_t* module, const wchar_t* format, TraceArgList args);

/// The header, the system's facts and the environment without its secrets.
TraceLines OpeningLines();

std::wstring ClosingLine();

}  // namespace ZQSTD::details

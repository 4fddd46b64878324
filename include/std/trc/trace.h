#pragma once

#include <atomic>

#include "std/trc/format.h"

/// Writes one line to the trace when `module` is traced at `level`; otherwise the arguments are not evaluated.
/// The format is that of format.h. A faulty one ends the line with a diagnostic and never reaches the caller.
///
///     ZQSTD_TRACE(4, kModule, L"Opened '%ls' in %u ms", path, elapsed);
#define ZQSTD_TRACE(level, module, ...) \
    (::ZQSTD::IsTraced(level, module) ? ::ZQSTD_Trace(level, module, __VA_ARGS__) : void())

namespace ZQSTD {

namespace details {

/// The highest level at which anything is traced.
extern std::atomic<int> g_highestTraceLevel;

bool IsModuleTraced(int level, const wchar_t* module) noexcept;

}  // namespace details

/// One comparison while tracing is off.
inline bool IsTraced(int level, const wchar_t* module) noexcept {
    return level <= details::g_highestTraceLevel.load(std::memory_order_relaxed) &&
           details::IsModuleTraced(level, module);
}

}  // namespace ZQSTD

void ZQSTD_TraceTyped(int level, const wchar_t* module, const wchar_t* format, ZQSTD::TraceArgList args) noexcept;

template <class... Args>
void ZQSTD_Trace(int level, const wchar_t* module, const wchar_t* format, const Args&... args) noexcept {
    ZQSTD_TraceTyped(level, module, format, ZQSTD::MakeTraceArgs(args...));
}

void ZQSTD_TraceFlush() noexcept;

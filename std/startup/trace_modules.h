#pragma once

namespace ZQSTD {

/// The trace module of the suffix, the product paths and the trace settings.
inline constexpr const wchar_t* kSuffixModule = L"STPREFIX";

/// That of the working directory and the runtime library's hooks.
inline constexpr const wchar_t* kHookModule = L"STDRPTHOOK";

}  // namespace ZQSTD

namespace ZQINITMAIN {

inline constexpr const wchar_t* kModule = L"ZQINITMAIN";

}  // namespace ZQINITMAIN

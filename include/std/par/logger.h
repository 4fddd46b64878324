#pragma once

namespace ZQPAR {
class Params;
}

/// Traces a container, which may be null, as a tree. Hides the values of the sensitive names and of `names`, a list
/// that is null or ends in a null pointer. Does nothing unless `module` is traced at `level`.
void ZQPARLOG_LogParams3(int level, const wchar_t* module, ZQPAR::Params* params, const wchar_t* const* names) noexcept;
void ZQPARLOG_LogParams(int level, const wchar_t* module, ZQPAR::Params* params) noexcept;

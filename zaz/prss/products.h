#pragma once

namespace ZQPRSS {

/// The two products that the storage knows by name: the administration server and the network agent.
inline constexpr const wchar_t* kServerProduct = L"4816";
inline constexpr const wchar_t* kAgentProduct = L"4852";
inline constexpr const wchar_t* kAgentVersion = L"1.0.0.0";

}  // namespace ZQPRSS

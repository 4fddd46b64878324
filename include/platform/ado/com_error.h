#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::ado {

/// One message of the provider about the last failure.
struct ErrorRecord {
    std::wstring sqlState;
    std::wstring description;
    int32_t nativeError = 0;
    uint32_t number = 0;  ///< The result code of the failure the record belongs to.
};

/// The interface id that marks a failed connect.
inline constexpr const wchar_t* kIdDbInitialize = L"{0C733A8B-2A1C-11CE-ADE5-00AA0044773D}";

/// A failed call of the layer: its result code, where it came from, and the server's and client's messages.
class ComError : public std::runtime_error {
public:
    ComError(uint32_t hresult, std::wstring description, std::vector<ErrorRecord> records = {},
             std::wstring interfaceId = {});

    uint32_t Error() const { return m_hresult; }
    const std::wstring& Source() const { return m_source; }
    const std::wstring& Description() const { return m_description; }

    /// Braced upper-case GUID, or empty.
    const std::wstring& InterfaceId() const { return m_interfaceId; }
    const std::vector<ErrorRecord>& Records() const { return m_records; }

private:
    uint32_t m_hresult;
    std::wstring m_source = L"platform::ado";
    std::wstring m_description;
    std::wstring m_interfaceId;
    std::vector<ErrorRecord> m_records;
};

}  // namespace platform::ado

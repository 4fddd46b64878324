/*
 * Builds the exception for failed database calls; when the description is empty, the first
 * record's description is used both for what() and for the stored one, so that the two agree.
 */
#include "platform/ado/com_error.h"

#include "platform/text.h"

namespace platform::ado {

ComError::ComError(uint32_t hresult, std::wstring description, std::vector<ErrorRecord> records,
                   std::wstring interfaceId)
    : std::runtime_error(
          platform::EncodeUtf8(description.empty() && !records.empty() ? records.front().description : description)),
      m_hresult(hresult),
      m_description(description.empty() && !records.empty() ? records.front().description : std::move(description)),
      m_interfaceId(std::move(interfaceId)),
      m_records(std::move(records)) {}

}  // namespace platform::ado

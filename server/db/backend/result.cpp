/*
 * Links the results of one command into a chain and finds fields by name. Chain gives every result
 * the same shared command text and the ownership of its successor; the destructor takes such a
 * chain apart in a loop.
 */
#include "server/db/backend/result.h"

#include "std/conv/conv.h"

namespace ZQDB {

RsWrapper::~RsWrapper() {
    // One batch may give thousands of results: left to the holders, their chain would be freed recursively.
    while (m_next.use_count() == 1)
        m_next = std::exchange(m_next->m_next, nullptr);
}

void RsWrapper::OnMovePastEnd() const {
    ZQSTD_THROW(ZQSTD::ErrOutOfRange);
}

void RsWrapper::ThrowNoRecord() const {
    ZQERR_THROW(kModule, ERR_GENERIC, L"Empty result set");
}

std::shared_ptr<RsWrapper> RsWrapper::Chain(std::wstring_view command, ResultList results) {
    const auto sharedCommand = std::make_shared<const std::wstring>(command);
    std::shared_ptr<RsWrapper> first;
    // Goes from last to first, so the successor is ready when a result needs it. For A, B, C the
    // links are made as C, B to C, A to B, and `first` ends as A.
    for (auto result = results.rbegin(); result != results.rend(); ++result) {
        (*result)->m_command = sharedCommand;
        (*result)->m_next = std::move(first);
        first = std::move(*result);
    }
    return first;
}

int32_t RsWrapper::FindField(const field_key_t& key) {
    // GetFieldIndex has already answered the indexes in range, so one that arrives here is outside
    // it.
    if (key.bIndex)
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    // The map is built at the first lookup by name, so results read by index alone never pay for
    // it.
    if (m_indexByName.empty()) {
        for (int32_t column = 0; column < m_fields; ++column)
            m_indexByName.emplace(ZQSTD::Utf8ToWide(FieldName(column)), column);
    }
    const auto found = m_indexByName.find(std::wstring_view(ZQSTD::OrEmpty(key.name)));
    if (found == m_indexByName.end())
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    return found->second;
}

}  // namespace ZQDB

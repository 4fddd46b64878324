/*
 * Converts text between its wide and UTF-8 forms and turns borrowed bytes into owned ones.
 */
#include "server/db/backend/value_data.h"

#include "server/db/backend/decode.h"
#include "std/conv/conv.h"

namespace ZQDB {

void ValueData::SetWstring(std::wstring_view text, dbvalue_type_t type) {
    // Buffer() clears m_wide, so the wide text is stored after it.
    Buffer(type) = ZQSTD::WideToUtf8(text);
    m_wide = text;
}

void ValueData::Own() {
    if (!m_isBuffered)
        m_buffer = m_borrowed;
    m_isBuffered = true;
}

std::wstring ValueData::Wstring() const {
    return m_wide.empty() ? ZQSTD::Utf8ToWide(Bytes()) : m_wide;
}

double ValueData::Double() const {
    return Bytes().empty() ? m_real : ParseServerDouble(Bytes());
}

}  // namespace ZQDB

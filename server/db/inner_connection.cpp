/*
 * Keeps one prepared statement per name on a connection; a lookup returns what the last creation
 * stored, or null.
 */
#include "server/db/backend.h"
#include "std/conv/conv.h"

namespace ZQDB {

ZQSTD::CAutoPtr<DbPreparedStmt> DbInnerConnectionBaseImpl::CreatePreparedStatement(const wchar_t* szwName,
                                                                                   const prepstmt_props_t& props) {
    const std::wstring name = ZQSTD::OrEmpty(szwName);
    // emplace keeps an existing entry, so without this the old statement would come back under the
    // new properties.
    m_statements.erase(name);
    return m_statements.emplace(name, DoCreatePreparedStatement(name.c_str(), props)).first->second;
}

ZQSTD::CAutoPtr<DbPreparedStmt> DbInnerConnectionBaseImpl::GetPreparedStatement(const wchar_t* szwName) {
    const auto found = m_statements.find(std::wstring_view(ZQSTD::OrEmpty(szwName)));
    return found == m_statements.end() ? nullptr : found->second;
}

}  // namespace ZQDB

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ZQDBPST {

enum class Kind : uint8_t { Create, CreateTwice, DropCreate, Drop, Empty, Plain };

/// One statement of the catalogues, as the list of statements gives it.
struct Statement {
    uint16_t slot;  ///< Its operation's place in the catalogue's table of operations.
    const wchar_t* name;
    Kind kind;
    std::wstring_view tables;  ///< Names separated by ", ", in the order of the text.
};

/// Each statement's place in Statements().
enum class StatementId : uint16_t {
#define ZQDBPST_STATEMENT(name, ...) name,
#define ZQDBPST_SPECIAL(name, ...) name,
#include "server/db/sql_pst_statements.h"
#undef ZQDBPST_STATEMENT
#undef ZQDBPST_SPECIAL
    Count
};

inline constexpr size_t kStatementCount = static_cast<size_t>(StatementId::Count);

/// The first statement's slot: slots 0 to 2 count references and answer queries.
inline constexpr uint16_t kFirstSlot = 3;

/// All statements in slot order.
std::span<const Statement> Statements();

inline const Statement& StatementOf(StatementId id) {
    return Statements()[static_cast<size_t>(id)];
}

/// Calls `visit` with each name of `tables`.
template <class Visit>
void ForEachTable(std::wstring_view tables, Visit&& visit) {
    while (!tables.empty()) {
        const size_t end = tables.find(L", ");
        visit(tables.substr(0, end));
        tables = end == std::wstring_view::npos ? std::wstring_view{} : tables.substr(end + 2);
    }
}

}  // namespace ZQDBPST

/*
 * Expands the shared statement list into one table in id order and, on first use, numbers its
 * slots from kFirstSlot upwards.
 */
#include "server/db/schema_prepared/statements.h"

#include <iterator>

namespace ZQDBPST {
namespace {

// Stringizing the remaining arguments keeps their commas, so a, b becomes the one text that
// ForEachTable splits again.
#define ZQDBPST_STATEMENT(name, kind, ...) {0, L"" #name, Kind::kind, L"" #__VA_ARGS__},
#define ZQDBPST_SPECIAL(name, ...) {0, L"" #name, Kind::Plain, L""},
const Statement kList[] = {
#include "server/db/sql_pst_statements.h"
};
#undef ZQDBPST_STATEMENT
#undef ZQDBPST_SPECIAL

static_assert(std::size(kList) == kStatementCount);

struct Numbered {
    Statement list[kStatementCount];
    Numbered() {
        for (size_t index = 0; index < kStatementCount; ++index) {
            list[index] = kList[index];
            list[index].slot = static_cast<uint16_t>(kFirstSlot + index);
        }
    }
};

}  // namespace

std::span<const Statement> Statements() {
    static const Numbered numbered;
    return numbered.list;
}

}  // namespace ZQDBPST

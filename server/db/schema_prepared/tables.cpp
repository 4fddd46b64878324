/*
 * Finds a working table's layout by name through a map built from the table families on the first
 * call.
 */
#include "server/db/schema_prepared/tables.h"

#include <unordered_map>

namespace ZQDBPST {

const layout::Table* FindTable(std::wstring_view name) {
    static const auto tables = [] {
        std::unordered_map<std::wstring_view, const layout::Table*> map;
        for (const auto family :
             {GroupsTables, HostsTables, ReportsTables, EventsTables, UpdatesTables, AccessTables, InventoryTables}) {
            // The map keeps views and pointers into the families' storage, which must therefore
            // outlive it.
            for (const layout::Table& table : family())
                map.emplace(table.name, &table);
        }
        return map;
    }();
    const auto found = tables.find(name);
    return found == tables.end() ? nullptr : found->second;
}

}  // namespace ZQDBPST

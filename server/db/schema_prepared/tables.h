#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace ZQDBPST {

/// The words in which the working tables are written, once for every dialect.
namespace layout {

enum class Engine : uint8_t { InnoDB, Memory };
inline constexpr Engine InnoDB = Engine::InnoDB;
inline constexpr Engine Memory = Engine::Memory;

enum class Sql : uint8_t { Identity, Int, BigInt, Flag, Time, VarChar, Char, Text, Bytes };

/// How a dialect that tells them apart stores text and bytes.
enum class Storage : uint8_t { Plain, Wide, Binary, VarBinary, Blob };

struct ColumnType {
    Sql sql;
    uint16_t size = 0;  ///< Characters of VARCHAR and CHAR, bytes of BINARY and VARBINARY.
    Storage storage = Storage::Plain;
};

/// The first column, numbered by the server from 1 in each new table.
inline constexpr ColumnType Identity{Sql::Identity};
inline constexpr ColumnType Int{Sql::Int};
inline constexpr ColumnType BigInt{Sql::BigInt};
inline constexpr ColumnType Flag{Sql::Flag};
inline constexpr ColumnType Time{Sql::Time};  ///< With milliseconds.
inline constexpr ColumnType Text{Sql::Text};
inline constexpr ColumnType WText{Sql::Text, 0, Storage::Wide};
/// A short byte string of no fixed size.
inline constexpr ColumnType Bytes{Sql::Bytes, 255, Storage::VarBinary};
inline constexpr ColumnType Blob{Sql::Bytes, 0, Storage::Blob};

constexpr ColumnType VarChar(uint16_t size) {
    return {Sql::VarChar, size};
}
constexpr ColumnType WVarChar(uint16_t size) {
    return {Sql::VarChar, size, Storage::Wide};
}
constexpr ColumnType Char(uint16_t size) {
    return {Sql::Char, size};
}
constexpr ColumnType Binary(uint16_t size) {
    return {Sql::Bytes, size, Storage::Binary};
}
constexpr ColumnType VarBinary(uint16_t size) {
    return {Sql::Bytes, size, Storage::VarBinary};
}

/// `clauses` are the words after the type, as PostgreSQL reads them: "DEFAULT ''" is the empty text and
/// "DEFAULT '\x00'" one zero byte.
struct Column {
    std::wstring_view name;
    ColumnType type;
    std::wstring_view clauses = {};
};

enum class KeyKind : uint8_t { PrimaryKey, Unique, Index };

/// A key or index over several columns; `columns` are the names, separated by ", ".
struct Key {
    KeyKind kind;
    std::wstring_view columns;
    std::wstring_view name = {};  ///< Only an index has one.
};

constexpr Key PrimaryKey(std::wstring_view columns) {
    return {KeyKind::PrimaryKey, columns};
}
constexpr Key Unique(std::wstring_view columns) {
    return {KeyKind::Unique, columns};
}
constexpr Key Index(std::wstring_view name, std::wstring_view columns) {
    return {KeyKind::Index, columns, name};
}

/// Keys follow the columns in this order: primary key and unique ones, then indexes.
struct Table {
    std::wstring_view name;
    Engine engine;
    std::initializer_list<Column> columns;
    std::initializer_list<Key> keys = {};
};

}  // namespace layout

/// The working tables by family, each table once.
std::span<const layout::Table> GroupsTables();
std::span<const layout::Table> HostsTables();
std::span<const layout::Table> ReportsTables();
std::span<const layout::Table> EventsTables();
std::span<const layout::Table> UpdatesTables();
std::span<const layout::Table> AccessTables();
std::span<const layout::Table> InventoryTables();

/// The layout of a working table; null for a name that only statements that clean tables mention.
const layout::Table* FindTable(std::wstring_view name);

}  // namespace ZQDBPST

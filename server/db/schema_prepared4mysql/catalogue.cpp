#include "server/db/schema_prepared4mysql/catalogue.h"

#include <utility>

#include "std/err/error.h"

namespace ZQDBPST_MYSQL {
namespace {

using namespace ZQDBPST::layout;
using ZQDBPST::StatementId;

constexpr ZQDBPST::PlainTexts kPlainTexts{
    .canRemoveGroup = L"SELECT grp_can_remove_group( ? ) ;",
    .fillProductNames =
        L"INSERT IGNORE INTO `__ttmp_rpt_prod_loc` ( `nId` , `wstrProductName` , `wstrProductVersion` ) "
        L"SELECT `hst_products`.`nId` , `__ttmp_rpt_prod_loc_tmp`.`wstrProductNameLoc` , "
        L"`__ttmp_rpt_prod_loc_tmp`.`wstrProductVersionLoc` FROM `hst_products` , `__ttmp_rpt_prod_loc_tmp` "
        L"WHERE `__ttmp_rpt_prod_loc_tmp`.`wstrProductName` = `hst_products`.`wstrProductName` "
        L"AND `__ttmp_rpt_prod_loc_tmp`.`wstrProductVersion` = `hst_products`.`wstrProductVersion` ;",
    .countPackageLocked =
        L"CALL `qg_lock_table_x` ( 'Packages'); SELECT COUNT( * ) AS `cnt` FROM `Packages` WHERE `package_id` = ? ;",
    .addHostToRemove = L"INSERT INTO `__ttmp_hst_hosts_to_multiremove` ( `strHostname` ) VALUES ( ? );",
    .acquireToRecalc = L"SELECT `nId` FROM `GSyncs` WHERE `nRecalcVer` <> `nRecalcVerReq` LIMIT 1;",
    .updateLastUpdate = L"UPDATE `Hosts` SET `tmLastUpdate`= ? WHERE `nId` = ? ;",
    .cleanupMoveRules = L"DELETE FROM `hst_rule_move_ex_src`; DELETE FROM `hst_rule_move_ex_dst`; ",
    .allGroups = L"SELECT * FROM `AdmGroups` ;",
};

constexpr const wchar_t* kWide = L" UNICODE COLLATE ucs2_unicode_ci";

std::wstring Quoted(std::wstring_view name) {
    return ZQDBPST::QuotedName(name, L'`');
}

std::wstring QuotedList(std::wstring_view names) {
    return ZQDBPST::QuotedNames(names, L'`');
}

std::wstring Sized(const wchar_t* type, uint16_t size) {
    return type + (L"(" + std::to_wstring(size) + L")");
}

std::wstring TypeName(const ColumnType& type) {
    const bool wide = type.storage == Storage::Wide;
    switch (type.sql) {
    case Sql::Identity:
    case Sql::Int:
        return L"INT";
    case Sql::BigInt:
        return L"BIGINT";
    case Sql::Flag:
        return L"BOOL";
    case Sql::Time:
        return L"DATETIME(3)";
    case Sql::VarChar:
        return Sized(L"VARCHAR", type.size) + (wide ? kWide : L"");
    case Sql::Char:
        return Sized(L"CHAR", type.size) + (wide ? kWide : L"");
    case Sql::Text:
        return std::wstring(L"TEXT") + (wide ? kWide : L"");
    case Sql::Bytes:
        if (type.storage == Storage::Blob)
            return L"MEDIUMBLOB";
        return Sized(type.storage == Storage::Binary ? L"BINARY" : L"VARBINARY", type.size);
    }
    ZQSTD_THROW(ZQSTD::ErrOutOfRange);
}

/// The clauses as this dialect writes them: wide text's empty default carries the utf8 introducer, and a byte
/// string goes without its zero-byte default, a value that no column of this dialect's working tables declares.
std::wstring Clauses(const Column& column) {
    std::wstring clauses(column.clauses);
    constexpr std::wstring_view emptyText = L"DEFAULT ''";
    constexpr std::wstring_view zeroByte = LR"(DEFAULT '\x00' )";
    if (clauses.starts_with(emptyText) && column.type.storage == Storage::Wide)
        clauses.replace(0, emptyText.size(), L"DEFAULT _utf8''");
    if (const size_t at = clauses.find(zeroByte); at != std::wstring::npos)
        clauses.erase(at, zeroByte.size());
    return clauses;
}

/// Two families of working tables have names of their own on this server; the statements keep their common names.
std::wstring TableName(std::wstring_view name) {
    constexpr std::pair<std::wstring_view, std::wstring_view> kRenamed[] = {
        {L"__ttmp_rpt_qmx_", L"__ttmp_rpt_dmx_"},
        {L"__ttmp_zqolm_", L"__ttmp_zqever_"},
    };
    for (const auto& [common, own] : kRenamed) {
        if (name.starts_with(common))
            return std::wstring(own).append(name.substr(common.size()));
    }
    return std::wstring(name);
}

struct Element {
    std::wstring text;
    bool tableLevel;
    bool endsWithDefault;
};

/// Whether the last two words are DEFAULT and its value.
bool EndsWithDefault(std::wstring_view clauses) {
    const size_t last = clauses.rfind(L' ');
    if (last == std::wstring_view::npos)
        return false;
    const std::wstring_view before = clauses.substr(0, last);
    const size_t start = before.rfind(L' ');
    return before.substr(start == std::wstring_view::npos ? 0 : start + 1) == L"DEFAULT";
}

std::vector<Element> Elements(const Table& table) {
    std::vector<Element> elements;
    for (const Column& column : table.columns) {
        std::wstring text = Quoted(column.name) + L' ' + TypeName(column.type);
        if (column.type.sql == Sql::Identity)
            text += L" AUTO_INCREMENT PRIMARY KEY";
        const std::wstring clauses = Clauses(column);
        if (!clauses.empty())
            text.append(L" ").append(clauses);
        elements.push_back({std::move(text), false, EndsWithDefault(clauses)});
    }
    for (const Key& key : table.keys) {
        const wchar_t* opening = key.kind == KeyKind::PrimaryKey ? L"PRIMARY KEY ("
                                 : key.kind == KeyKind::Unique   ? L"UNIQUE ("
                                                                 : L"INDEX (";
        elements.push_back({opening + QuotedList(key.columns) + L")", true, false});
    }
    return elements;
}

class MySqlDialect final : public ZQDBPST::Dialect {
    std::wstring Clean(std::wstring_view table) const override {
        std::wstring call = L"CALL qg_drop_or_clean_temp_table('";
        return call.append(TableName(table)).append(L"');");
    }

    // A blank stands before the comma after a default value, and between two keys.
    std::wstring Create(const Table& table) const override {
        const std::vector<Element> elements = Elements(table);
        std::wstring list;
        for (size_t index = 0; index < elements.size(); ++index) {
            if (index > 0) {
                const Element& previous = elements[index - 1];
                const bool spaced = previous.endsWithDefault || (previous.tableLevel && elements[index].tableLevel);
                list += spaced ? L" , " : L", ";
            }
            list += elements[index].text;
        }
        return L"CREATE TEMPORARY TABLE IF NOT EXISTS " + Quoted(TableName(table.name)) + L" ( " + list + L" )ENGINE=" +
               (table.engine == Engine::Memory ? L"MEMORY" : L"InnoDB") +
               L" DEFAULT CHARACTER SET `ascii` COLLATE `ascii_general_ci`;";
    }

    // Every call is followed by a blank, also at the end; a text that ends with a creation has no trailing blank.
    std::wstring Join(const std::vector<Step>& steps) const override {
        std::wstring text;
        for (size_t index = 0; index < steps.size(); ++index) {
            text += steps[index].text;
            if (index + 1 < steps.size() || !steps[index].creates)
                text += L' ';
        }
        return text;
    }

    std::wstring PlainText(StatementId id) const override { return ZQDBPST::PlainTextOf(kPlainTexts, id); }
};

const MySqlDialect kDialect;

}  // namespace

CDbSqlPst::CDbSqlPst(ZQSTD::ZQBaseQI& owner) : Catalogue(owner, &kDialect, "server/db/schema_prepared4mysql") {}

}  // namespace ZQDBPST_MYSQL

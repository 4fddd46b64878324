#include "server/db/schema_prepared/tables.h"

namespace ZQDBPST {
namespace {

using namespace layout;

// Hosts: lists, moves, rules, states, products, devices, chains and scopes.
// clang-format off
const Table kTables[] = {
    {L"__ttmp_hst_task_states", InnoDB, {
        {L"nId", Identity},
        {L"nHostId", BigInt, L"NOT NULL"},
        {L"nProduct", Int, L"NOT NULL"},
        {L"nState", Int, L"NOT NULL"},
        {L"strTask", WVarChar(64), L"NOT NULL"},
    }},
    {L"__ttmp_hosts", InnoDB, {
        {L"strName", WVarChar(256), L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_hosts_to_multiremove", Memory, {
        {L"strHostname", WVarChar(64), L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_multi_move", InnoDB, {
        {L"nHost", BigInt, L"PRIMARY KEY"},
        {L"strHostname", WVarChar(256), L"UNIQUE"},
    }},
    {L"__ttmp_hst_hosts2calc_statuses", InnoDB, {
        {L"host_id", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_host_times_table", Memory, {
        {L"nId", BigInt, L"PRIMARY KEY"},
        {L"tmLastVisible", Time},
        {L"tmLastInfoUpdate", Time},
        {L"tmLastQorventConnected", Time},
        {L"tmLastFullScan", Time},
        {L"tmRtpState", Time},
        {L"nRtpState", Int},
        {L"nRtpStateErrorCode", Int},
        {L"bHasUnusableValue", Flag},
    }},
    {L"__ttmp_tbl_hst_set_group_for_hosts", InnoDB, {
        {L"nHost", BigInt},
        {L"strHostname", WVarChar(256)},
    }},
    {L"__ttmp_tbl_hst_move_and_resolve", InnoDB, {
        {L"nId", Identity},
        {L"wstrSomeName", WVarChar(256)},
        {L"nIp", BigInt},
        {L"bIsIpAddress", Flag},
        {L"bResult", Flag},
    }},
    {L"__ttmp_hst_rule_ex_order", InnoDB, {
        {L"nOrder", Identity},
        {L"nRule", Int, L"UNIQUE"},
    }},
    {L"__ttmp_cloudhst_child_chain", InnoDB, {
        {L"container_id", Bytes},
    }},
    {L"__ttmp_t_grp_found_groups", InnoDB, {
        {L"nId", Int},
        {L"wstrFullName", WVarChar(2048)},
    }},
    {L"__ttmp_t_dsh_hosts", InnoDB, {
        {L"nId", BigInt, L"NOT NULL"},
    }},
    {L"__ttmp_tmp_adhst2adgrp", Memory, {
        {L"binId", Bytes},
        {L"binDistNameHash", Bytes},
    }},
    {L"__ttmp_hst_updt_buildnum", Memory, {
        {L"nHostId", BigInt},
        {L"nProduct", Int},
        {L"nProductDisplVersion", BigInt},
    }, {PrimaryKey(L"nHostId, nProduct")}},
    {L"__ttmp_hst_host2add", InnoDB, {
        {L"nId", Identity},
        {L"nVs", Int},
        {L"nUa", Int},
        {L"nHostId", BigInt},
        {L"strOptHostName", WVarChar(256)},
        {L"wstrWinHostName", WVarChar(256)},
        {L"wstrWinDomain", WVarChar(256)},
        {L"nWinDomain", Int},
        {L"wstrDnsName", WVarChar(256)},
        {L"nDnsDomain", Int},
        {L"strAnyName", WVarChar(256)},
        {L"wstrComment", WText},
        {L"binCommentHash", Bytes},
        {L"bIsVisible", Flag},
        {L"tmLastInfo", Time},
        {L"ctype", Int},
        {L"ptype", Int},
        {L"osversion", Int},
        {L"nOSName", Int},
        {L"ip", BigInt},
        {L"strMac", WVarChar(32)},
        {L"nDiapason", Int},
        {L"wstrPreDn", WVarChar(256)},
        {L"bRvrsResolved", Flag},
        {L"binIPv6", Bytes},
    }},
    {L"__ttmp_hosts4synque", Memory, {
        {L"nId", BigInt},
        {L"nFlags", Int},
    }},
    {L"__ttmp_hst_tag_rule_groups", Memory, {
        {L"nGroup", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_tag_rule_rules", Memory, {
        {L"nRuleId", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_tag_rule_vservers", Memory, {
        {L"nVServer", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_tag_rule_scope", InnoDB, {
        {L"nHostId", BigInt, L"NOT NULL UNIQUE"},
        {L"nActionType", Int, L"DEFAULT 1"},
    }},
    {L"__ttmp_t_hst_fde_devices", InnoDB, {
        {L"nId", Identity},
        {L"binDeviceId", Bytes, L"NOT NULL"},
        {L"wstrDeviceId", WVarChar(400), L"NOT NULL"},
        {L"wstrName", WVarChar(256)},
        {L"wstrDescr", WVarChar(256)},
        {L"wstrSerialNum", WVarChar(256)},
        {L"nType", Int, L"NOT NULL"},
        {L"imgKey", Blob},
        {L"imgAdditionalData", Blob},
        {L"dtCreation", Time},
        {L"nFdeHostDeviceId", BigInt},
    }},
    {L"__ttmp_t_hst_fde_users", InnoDB, {
        {L"nId", Identity},
        {L"binUserMD5", Bytes, L"NOT NULL"},
        {L"wstrUserName", WVarChar(256), L"NOT NULL"},
        {L"wstrUserWinAccountName", WVarChar(256), L"NOT NULL"},
        {L"wstrUserWinSID", WText, L"NOT NULL"},
        {L"wstrUserDescription", WVarChar(256)},
        {L"imgInitPwd", Blob},
        {L"dtCreated", Time},
        {L"dtPwdReset", Time},
        {L"bActiveState", Flag},
        {L"imgAdditionalData", Blob},
        {L"bForceChangePwd", Flag},
        {L"nPwdSource", Int},
        {L"nPermittedLoginType", Int},
        {L"wstrTokenDeviceId", WVarChar(200)},
        {L"wstrTokenDeviceName", WVarChar(256)},
        {L"wstrTokenCertSerialId", WVarChar(64)},
        {L"wstrTokenCertIssuedTo", WVarChar(256)},
        {L"wstrTokenCertIssuedBy", WVarChar(256)},
        {L"dtTokenCertValidFrom", Time},
        {L"dtTokenCertValidTo", Time},
        {L"wstrTokenCertKeyUsage", WVarChar(256)},
        {L"nFdeHostUserId", Int},
        {L"nUserId", Int},
    }},
    {L"__ttmp_t_hst_dpe_errors_items_upd", InnoDB, {
        {L"nId", Identity},
        {L"nProductId", Int, L"DEFAULT 0 NOT NULL"},
        {L"binItemId", Bytes, L"NOT NULL"},
        {L"strId", WVarChar(256), L"NOT NULL"},
        {L"dtTime", Time, L"NOT NULL"},
        {L"nOperationType", Int, L"NOT NULL"},
        {L"wstrDescription", WVarChar(1024), L"NOT NULL"},
        {L"wstrLocation", WVarChar(260), L"NOT NULL"},
        {L"wstrRuleDescription", WVarChar(512), L"NOT NULL"},
        {L"binDeviceId", Bytes},
        {L"strDeviceId", WVarChar(200)},
        {L"wstrUserName", WVarChar(256)},
    }},
    {L"__ttmp_t_hst_dpe_errors_items_del", InnoDB, {
        {L"nId", Identity},
        {L"binItemId", Bytes, L"NOT NULL"},
        {L"nProductId", Int, L"DEFAULT 0 NOT NULL"},
    }},
    {L"__ttmp_hst_user_visited", InnoDB, {
        {L"binSidHash", Bytes},
        {L"binDomainSamHash", Bytes},
    }},
    {L"__ttmp_hst_product_tags", InnoDB, {
        {L"nProduct", Int, L"NOT NULL"},
        {L"wstrValue", WVarChar(256), L"NOT NULL"},
    }},
    {L"__ttmp_dsh_ev_descr", InnoDB, {
        {L"nId", Int},
        {L"wstrProductName", WVarChar(32)},
        {L"wstrProductVersion", WVarChar(32)},
        {L"nSeverity", Int},
        {L"strEventType", WVarChar(50)},
        {L"nNewTaskState", Int},
    }},
    {L"__ttmp_t_deleted_parents", InnoDB, {
        {L"nId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_hst_rule_move_ex_hst_ou", Memory, {
        {L"nId", BigInt},
        {L"nOU", Int},
    }, {PrimaryKey(L"nOU, nId")}},
    {L"__ttmp_hst_rule_move_ex_ou2grp", Memory, {
        {L"nOU", Int},
        {L"nGrp", Int},
        {L"nLevel", Int},
    }, {PrimaryKey(L"nOU, nGrp")}},
    {L"__ttmp_tmp_adobj_membership", Memory, {
        {L"binId", Bytes},
        {L"nType", Int},
        {L"binGroupDistNameHash", Bytes},
    }},
    {L"__ttmp_tmp_adobj_membership_objects", Memory, {
        {L"binId", Bytes, L"PRIMARY KEY"},
    }},
    {L"__ttmp_tmp_fts_scope_bc_domains", Memory, {
        {L"nId", BigInt, L"NOT NULL"},
    }},
    {L"__ttmp_tmp_fts_scope_groups", Memory, {
        {L"nId", Int, L"NOT NULL"},
    }},
    {L"__ttmp_tmp_fts_scope_nla_networks", Memory, {
        {L"nId", Int, L"NOT NULL"},
    }},
    {L"__ttmp_host_inclusion", Memory, {
        {L"nId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_tmp_fts_offline_update_list", InnoDB, {
        {L"nId", Int, L"NOT NULL"},
        {L"pFiles", Blob, L"NOT NULL"},
    }},
    {L"__ttmp_hst_to_os_name", InnoDB, {
        {L"nHostId", BigInt, L"NOT NULL"},
        {L"nOSName", Int},
    }},
    {L"__ttmp_hst_hsdp_reasons_for_host", InnoDB, {
        {L"nProduct", Int, L"NOT NULL"},
        {L"nStatus", Int, L"NOT NULL"},
        {L"binReason", Bytes, L"NOT NULL"},
    }},
    {L"__ttmp_tmp_hst_group_ids", InnoDB, {
        {L"nId", Int},
    }},
    {L"__ttmp_hst_rule_move_ex_cc2grp", Memory, {
        {L"binCC", VarBinary(16)},
        {L"nGrp", Int},
        {L"nLevel", Int},
    }, {PrimaryKey(L"binCC, nGrp")}},
    {L"__ttmp_hst_rule_move_ex_hst_cc", Memory, {
        {L"nId", BigInt},
        {L"binCC", VarBinary(16)},
    }, {PrimaryKey(L"binCC, nId")}},
    {L"__ttmp_hst_prod_comp_status_tmp", InnoDB, {
        {L"nProduct", Int, L"NOT NULL"},
        {L"binId", Binary(16), L"NOT NULL"},
        {L"wstrName", WVarChar(256), L"NOT NULL"},
        {L"nVersion", BigInt},
        {L"nStatus", Int, L"NOT NULL"},
    }},
    {L"__ttmp_hst_ss_prodinfo_s", InnoDB, {
        {L"nProduct", Int},
        {L"section", WVarChar(31)},
        {L"binHash", VarBinary(16)},
    }},
    {L"__ttmp_hst_accessible_hosts", InnoDB, {
        {L"wstrHostId", VarChar(256)},
    }},
    {L"__ttmp_hst_hosts_to_update_multiple", InnoDB, {
        {L"wstrHostId", VarChar(256)},
    }},
    {L"__ttmp_hst_inaccessible_hosts", InnoDB, {
        {L"wstrHostId", VarChar(256)},
    }},
    {L"__ttmp_hst_task_sync", Memory, {
        {L"strTask", VarChar(64), L"PRIMARY KEY"},
        {L"bMarkInactual", Flag},
    }},
    {L"__ttmp_licenses_usage", InnoDB, {
        {L"nKeyId", Int, L"NOT NULL"},
        {L"bIsReserveKey", Flag, L"NOT NULL"},
        {L"tmInstallTime", Time},
        {L"tmExpirationTime", Time},
        {L"nUsed", Int, L"DEFAULT 1 NOT NULL"},
        {L"nUsedDesktops", Int, L"NULL"},
        {L"nUsedServers", Int, L"NULL"},
        {L"bKeyIsPendingSubscription", Int, L"DEFAULT 0 NOT NULL"},
        {L"nAppId", Int, L"NULL"},
    }},
    {L"__ttmp_licenses_usage_act_res", InnoDB, {
        {L"nActiveId", Int, L"NOT NULL"},
        {L"nReserveId", Int, L"NOT NULL"},
    }},
    {L"__ttmp_tbl_hst_get_groups_ids", InnoDB, {
        {L"nHost", BigInt},
    }},
};
// clang-format on

}  // namespace

std::span<const Table> HostsTables() {
    return kTables;
}

}  // namespace ZQDBPST

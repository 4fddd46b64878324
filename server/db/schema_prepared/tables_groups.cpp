#include "server/db/schema_prepared/tables.h"

namespace ZQDBPST {
namespace {

using namespace layout;

// Groups, tasks, policies, tags, packages, tests and localised strings.
// clang-format off
const Table kTables[] = {
    {L"__ttmp_gsyn_hosts", InnoDB, {
        {L"nId", BigInt, L"PRIMARY KEY"},
        {L"bExplicit", Flag, L"NOT NULL"},
    }},
    {L"__ttmp_host_list", InnoDB, {
        {L"wstrHostname", WVarChar(256)},
        {L"nHostIp", BigInt},
        {L"nResolvedHostId", BigInt},
        {L"strResolvedHostId", WVarChar(50), L"NOT NULL"},
        {L"nPseudoHostId", BigInt},
        {L"strPseudoHostId", WVarChar(50), L"NULL"},
        {L"nRecordType", Int},
        {L"nVServerId", Int},
        {L"bPreliminary", Flag},
    }},
    {L"__ttmp_addhost_for_gsupdate", InnoDB, {
        {L"nId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_pkg_products", InnoDB, {
        {L"nId", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_pkg_components", InnoDB, {
        {L"nId", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_grp_child_chain", InnoDB, {
        {L"group_id", Int},
        {L"sublevel", Int},
    }},
    {L"__ttmp_adhst_child_chain", InnoDB, {
        {L"unit_id", Int},
    }},
    {L"__ttmp_tsk_hosts_ad", InnoDB, {
        {L"nGpoInfoId", Int},
        {L"nHostId", BigInt},
        {L"strName", WVarChar(256)},
        {L"nNtDomain", Int},
        {L"strWinHostName", WVarChar(256), L"NULL"},
        {L"nAdParent", Int},
        {L"bGpoArranged", Flag, L"DEFAULT 0 NOT NULL"},
        {L"bAlreadyTriedAtLastStart", Flag, L"DEFAULT 0 NOT NULL"},
        {L"nComputerType", Int, L"DEFAULT 0 NULL"},
        {L"nPlatformType", Int, L"DEFAULT 0 NULL"},
        {L"nPkgMgrType", Int, L"DEFAULT 0 NULL"},
        {L"nRecordType", Int, L"DEFAULT 0 NULL"},
        {L"nTryCount", Int, L"DEFAULT 0 NULL"},
        {L"nCurrentState", Int, L"DEFAULT 0 NULL"},
        {L"nFailReason", Int, L"DEFAULT 0 NULL"},
    }},
    {L"__ttmp_tsk_excluded_groups", InnoDB, {
        {L"nGroupId", Int},
    }},
    {L"__ttmp_zqtst_hst_products", Memory, {
        {L"nId", Identity},
        {L"wstrProduct", WVarChar(31), L"NOT NULL"},
        {L"wstrVersion", WVarChar(31), L"NOT NULL"},
        {L"wstrFullVer", WVarChar(31), L"NOT NULL"},
        {L"nVersion", BigInt, L"NOT NULL"},
        {L"nProduct", Int},
    }, {Unique(L"wstrProduct, wstrVersion")}},
    {L"__ttmp_tag_list_tags", InnoDB, {
        {L"nListItemId", BigInt, L"NOT NULL"},
        {L"wstrTag", WVarChar(256)},
        {L"nTag", Int},
        {L"bSet", Flag, L"DEFAULT 1 NOT NULL"},
        {L"bNew", Flag, L"DEFAULT 1"},
    }},
    {L"__ttmp_tag_values", InnoDB, {
        {L"wstrValue", WVarChar(256), L"NOT NULL UNIQUE"},
        {L"bNew", Flag, L"DEFAULT 1"},
    }},
    {L"__ttmp_tag_list_items", InnoDB, {
        {L"nListItemId", BigInt, L"NOT NULL"},
    }},
    {L"__ttmp_tag_del_values", InnoDB, {
        {L"wstrValue", WVarChar(256), L"NOT NULL UNIQUE"},
    }},
    {L"__ttmp_tmp_tsk_statistics", Memory, {
        {L"strTaskId", WVarChar(100), L"NOT NULL"},
        {L"nCntPending", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntScheduled", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntRunning", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntNeedReboot", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntFailure", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntWarning", Int, L"DEFAULT 0 NOT NULL"},
        {L"nCntOk", Int, L"DEFAULT 0 NOT NULL"},
        {L"nTaskSlaveDbId", Int, L"NOT NULL"},
        {L"nDbId", Int, L"NULL"},
    }},
    {L"__ttmp_t_pol_nla_rule_names", Memory, {
        {L"wstrName", WVarChar(255), L"PRIMARY KEY"},
    }},
    {L"__ttmp_t_gcm_host_ids", Memory, {
        {L"nHostId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_t_customcmd_hosts", Memory, {
        {L"nHostId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_tmp_tsk_hst", Memory, {
        {L"nHostId", BigInt, L"NOT NULL"},
    }},
    {L"__ttmp_pkg_format", InnoDB, {
        {L"nId", Int},
        {L"nFormat", Int},
        {L"nPackageManagerType", Int},
    }},
    {L"__ttmp_pol_active_profile_hst", Memory, {
        {L"nProduct", Int, L"NOT NULL"},
        {L"wstrName", WVarChar(100), L"NOT NULL"},
        {L"binProfileId", Bytes, L"NOT NULL"},
        {L"nPolicy", Int, L"NOT NULL"},
        {L"nProfile", Int},
    }, {PrimaryKey(L"nProduct, binProfileId")}},
    {L"__ttmp_t_pol_accounts", InnoDB, {
        {L"binAccountId", Bytes, L"PRIMARY KEY"},
    }},
    {L"__ttmp_pol_profile4policy", Memory, {
        {L"wstrName", WVarChar(100), L"NOT NULL"},
        {L"binProfileId", VarBinary(16), L"PRIMARY KEY"},
        {L"nProfile", Int},
    }},
    {L"__ttmp_policies_for_group", InnoDB, {
        {L"policy_id", Int},
        {L"roaming", Flag},
    }},
    {L"__ttmp_zqtst_hst_prodtags", Memory, {
        {L"wstrValue", WVarChar(256), L"NOT NULL"},
    }},
    {L"__ttmp_pol_prof_acl_roles", InnoDB, {
        {L"strName", VarChar(40), L"PRIMARY KEY"},
        {L"nId", Int},
    }},
    {L"__ttmp_tsk_excluded_groups_tmp", InnoDB, {
        {L"nGroupId", Int},
    }},
    {L"__ttmp_grp_migrated_hosts_tmp", InnoDB, {
        {L"nId", BigInt},
        {L"strDisplayName", WVarChar(256)},
        {L"strWinHostName", WVarChar(256)},
        {L"strDnsName", WVarChar(256)},
        {L"nIpAddress", BigInt},
        {L"nIpCon", BigInt},
        {L"strName", VarChar(64)},
        {L"strConnectionName", VarChar(64)},
        {L"nNsaIp", BigInt},
        {L"tmNsaIp", Time},
        {L"nIpPeer", BigInt},
        {L"tmIpPeer", Time},
        {L"nVmType", Int},
        {L"bVmVdi", Flag},
        {L"nVisibilityTimeout", Int},
        {L"nComputerType", Int},
        {L"nPlatformType", Int},
        {L"nOsVersion", Int},
        {L"nProcType", Int},
        {L"nOsSpVersion", Int},
        {L"bKeepConnection", Flag},
        {L"nRecordType", Int},
        {L"wstrComment", WVarChar(1024)},
        {L"binCommentHash", Binary(16)},
        {L"bCommentChanged", Flag},
        {L"wstrQorventInstallId", VarChar(50)},
        {L"nOsReleaseID", Int},
        {L"nOsBuildNumber", Int},
        {L"tmLastQorventConnected", Time},
        {L"tmLastVisible", Time},
        {L"tmLastStart", Time},
        {L"tmLastUpdate", Time},
    }},
    {L"__ttmp_grp_migrated_groups_tmp", InnoDB, {
        {L"nId", Int},
        {L"wstrName", WVarChar(256)},
        {L"nParentId", Int},
        {L"nRemovePrd", Int},
        {L"nNotifyPrd", Int},
        {L"bChildUnassigned", Flag},
        {L"nIdStatusOptC", Int},
        {L"nIdStatusOptW", Int},
        {L"nChangeMask", Int},
        {L"bHlfInherited", Flag},
        {L"bHlfForceChildren", Flag},
        {L"bHlfForced", Flag},
        {L"nVServer", Int},
        {L"nUaListId", Int},
    }},
    {L"__ttmp_migr_ntdomains_tmp", InnoDB, {
        {L"strHostName", VarChar(64), L"NULL"},
        {L"strName", WVarChar(256), L"NULL"},
        {L"nType", Int, L"NULL"},
        {L"nNewDomainId", Int, L"NULL"},
    }},
    {L"__ttmp_migr_dnsdomains_tmp", InnoDB, {
        {L"strHostName", VarChar(64), L"NULL"},
        {L"strName", WVarChar(256), L"NULL"},
        {L"nNewDomainId", Int, L"NULL"},
    }},
    {L"__ttmp_migr_macaddr_tmp", InnoDB, {
        {L"strHostName", VarChar(64), L"NULL"},
        {L"nHostId", BigInt, L"NULL"},
        {L"strMac", VarChar(32), L"NULL"},
    }},
    {L"__ttmp_tbl_tmp_locstring", InnoDB, {
        {L"nId", Int, L"PRIMARY KEY"},
        {L"wstrString", WVarChar(256), L"NULL"},
    }},
};
// clang-format on

}  // namespace

std::span<const Table> GroupsTables() {
    return kTables;
}

}  // namespace ZQDBPST

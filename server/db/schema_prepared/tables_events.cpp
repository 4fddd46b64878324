#include "server/db/schema_prepared/tables.h"

namespace ZQDBPST {
namespace {

using namespace layout;

// Events, lists, notifications, storage and networks.
// clang-format off
const Table kTables[] = {
    {L"__ttmp_tmp_nsa_interval", InnoDB, {
        {L"nId", Identity},
        {L"nMaskOrLo", BigInt, L"NOT NULL"},
        {L"nSubnetOrHi", BigInt, L"NOT NULL"},
        {L"bIsSubnet", Flag, L"NOT NULL"},
    }},
    {L"__ttmp_templist", InnoDB, {
        {L"rec_num", Identity},
        {L"event_id", BigInt, L"NOT NULL"},
        {L"nGroupId", Int},
    }},
    {L"__ttmp_nlst_chunk", InnoDB, {
        {L"chunk_litem_order", Int, L"PRIMARY KEY"},
        {L"chunk_litem_id", Int, L"UNIQUE"},
    }},
    {L"__ttmp_evp_chunk", InnoDB, {
        {L"chunk_event_order", Int},
        {L"chunk_event_id", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_temp_hst_mac", InnoDB, {
        {L"strMac", WVarChar(32), L"PRIMARY KEY"},
    }},
    {L"__ttmp_srvh_products", InnoDB, {
        {L"nId", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_srvh_components", InnoDB, {
        {L"nId", Int, L"PRIMARY KEY"},
    }},
    {L"__ttmp_invlst_chunk", InnoDB, {
        {L"chunk_litem_order", Int, L"PRIMARY KEY"},
        {L"chunk_litem_id", Int, L"UNIQUE"},
    }},
    {L"__ttmp_ftsrch_changes", Memory, {
        {L"nRow", BigInt, L"PRIMARY KEY"},
        {L"nVersion", Int},
        {L"nChangeType", Int},
    }},
    {L"__ttmp_nl_storage_items_upd", Memory, {
        {L"binItemId", Bytes, L"NOT NULL"},
        {L"lItemHash", BigInt, L"NULL"},
    }},
    {L"__ttmp_nl_storage_items_del", Memory, {
        {L"binItemId", Bytes, L"NOT NULL"},
    }},
    {L"__ttmp_nlst_pendlists", Memory, {
        {L"wstrListName", WVarChar(256), L"NOT NULL"},
        {L"nListId", Int, L"NULL"},
        {L"bNew", Flag, L"DEFAULT 1"},
    }},
    {L"__ttmp_nlst_test_list_hst", InnoDB, {
        {L"nHostId", BigInt, L"NOT NULL"},
        {L"nListType", Int, L"NOT NULL"},
        {L"binItemId", Bytes, L"NOT NULL"},
        {L"wstrItemId", WVarChar(256), L"NOT NULL"},
        {L"strStringData", WVarChar(100)},
    }},
    {L"__ttmp_nlst_test_list_hst_del", InnoDB, {
        {L"nHostId", BigInt, L"NOT NULL"},
        {L"nListType", Int, L"NOT NULL"},
        {L"binItemId", Bytes, L"NOT NULL"},
    }},
    {L"__ttmp_t_nlst_deleted_hosts", InnoDB, {
        {L"nId", BigInt, L"PRIMARY KEY"},
    }},
    {L"__ttmp_splg_removed_events", InnoDB, {
        {L"nId", Int},
    }},
    {L"__ttmp_tmp_ntwk_locations", Memory, {
        {L"wstrLocation", WVarChar(255), L"NOT NULL"},
    }},
    {L"__ttmp_nf_rules_filters", InnoDB, {
        {L"md5", Bytes, L"NOT NULL"},
        {L"filter", Blob},
    }},
    {L"__ttmp_spl_grp_data", InnoDB, {
        {L"wstrName", WVarChar(256)},
        {L"wstrDesc", WVarChar(1024)},
    }},
    {L"__ttmp_spl_user_data", InnoDB, {
        {L"wstrFullName", WVarChar(512)},
        {L"wstrDescr", WVarChar(1024)},
        {L"wstrMailExtra", WVarChar(256)},
        {L"wstrTelephoneExtra", WVarChar(64)},
        {L"bDisableFlag", Flag},
        {L"bRequestPassword", Flag},
    }},
    {L"__ttmp_evp_events_to_replicate", InnoDB, {
        {L"nId", Identity},
        {L"nEventId", BigInt, L"NULL"},
    }},
    {L"__ttmp_tmp_event_succeeded", InnoDB, {
        {L"event_id", VarChar(70), L"UNIQUE"},
        {L"lQueueId", BigInt, L"PRIMARY KEY"},
        {L"record_time", Time},
        {L"record_time_ms", Int},
        {L"bExistInTransEventsQueue", Flag},
        {L"lQueueIdByEventId", BigInt},
    }},
    {L"__ttmp_tmp_events_batch", InnoDB, {
        {L"severity", Int, L"NOT NULL"},
        {L"origin_is_policy", Int, L"NOT NULL"},
        {L"task_id", WVarChar(50), L"NULL"},
        {L"task_display_name", WVarChar(100), L"NULL"},
        {L"host_id", BigInt, L"NULL"},
        {L"hostname", VarChar(256), L"NULL"},
        {L"nVServerId", Int, L"NULL"},
        {L"product_name", WVarChar(32), L"NULL"},
        {L"product_version", WVarChar(32), L"NULL"},
        {L"product_displ_version", WVarChar(32), L"NULL"},
        {L"event_type", VarChar(50), L"NULL"},
        {L"event_type_display_name", WVarChar(100), L"NULL"},
        {L"rise_time", Time, L"NOT NULL"},
        {L"rise_time_ms", Int, L"NULL"},
        {L"registration_time", Time, L"NULL"},
        {L"registration_time_ms", Int, L"NULL"},
        {L"days_to_store", Int, L"NULL"},
        {L"descr", WVarChar(1000), L"NULL"},
        {L"imgBody", Blob, L"NULL"},
        {L"loc_id", Int, L"NULL"},
        {L"is_need_send", Int, L"NOT NULL"},
        {L"task_old_state", Int, L"NULL"},
        {L"task_new_state", Int, L"NULL"},
        {L"par1", WText, L"NULL"},
        {L"par2", WText, L"NULL"},
        {L"par3", WText, L"NULL"},
        {L"par4", WText, L"NULL"},
        {L"par5", WText, L"NULL"},
        {L"par6", WText, L"NULL"},
        {L"par7", WText, L"NULL"},
        {L"par8", WText, L"NULL"},
        {L"par9", WText, L"NULL"},
        {L"parExtra", WText, L"NULL"},
        {L"event_session_number", Int, L"NULL"},
        {L"zaz_loc_id", Int, L"NULL"},
        {L"event_type_id", Int, L"NULL"},
        {L"bMustSendToSyslog", Flag, L"DEFAULT 0 NOT NULL"},
        {L"bMultitenancy", Flag, L"DEFAULT 0 NOT NULL"},
        {L"deadline", Time, L"NULL"},
        {L"group_id", Int, L"NULL"},
        {L"nRecordType", Int},
        {L"strConnectionName", VarChar(128)},
        {L"strHostDisplayName", WVarChar(256)},
        {L"group_name", WVarChar(128), L"NULL"},
        {L"nHostIdForProductVersion", BigInt},
        {L"parent_task_uid", WVarChar(100)},
    }},
    {L"__ttmp_tmp_nf_add_rule_table", InnoDB, {
        {L"nVServerId", Int},
        {L"nf_rule_id", Int},
        {L"bGlobalSettings", Flag},
        {L"bRuleSettings", Flag},
        {L"event_type", WVarChar(50)},
        {L"severity", Int},
        {L"day_count_to_store", Int},
        {L"put_to_event_log", Int},
        {L"smtp_server", WText},
        {L"smtp_port", Int},
        {L"email", WText},
        {L"use_email", Int},
        {L"script_target", WVarChar(500)},
        {L"script_working_folder", WVarChar(300)},
        {L"use_script", Int},
        {L"message_template", WVarChar(1024)},
        {L"filter", Blob},
        {L"email_subj", WVarChar(1024)},
        {L"email_from", WVarChar(300)},
        {L"email_smpt_user_name", WVarChar(256)},
        {L"email_smpt_user_pswd", Blob},
        {L"use_snmp", Int},
        {L"use_sms", Flag},
        {L"sms_message_template", WVarChar(1024)},
        {L"sms_type", Int},
        {L"sms_smtp_server", WText},
        {L"sms_smtp_port", Int},
        {L"sms_email", Text},
        {L"sms_email_subj", WText},
        {L"sms_email_from", WVarChar(300)},
        {L"sms_email_smpt_user_name", WVarChar(256)},
        {L"sms_email_smpt_user_pswd", Blob},
        {L"sms_service_id", VarChar(44)},
        {L"sms_recipients", Text},
        {L"sms_message_limit", Int},
        {L"use_syslog", Flag},
        {L"resolve_mx", Flag},
        {L"nSmtpTlsMode", Int},
        {L"binSmtpTlsCa", Blob},
        {L"nSmtpTlsVersion", Int},
        {L"nSmsEmailSmtpTlsMode", Int},
        {L"binSmsEmailSmtpTlsCa", Blob},
        {L"nSmsEmailSmtpTlsVersion", Int},
        {L"bVServerRuleExist", Flag, L"DEFAULT 0 NOT NULL"},
        {L"bNeedInsert", Flag, L"DEFAULT 1 NOT NULL"},
    }},
};
// clang-format on

}  // namespace

std::span<const Table> EventsTables() {
    return kTables;
}

}  // namespace ZQDBPST

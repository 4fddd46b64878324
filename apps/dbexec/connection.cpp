/*
 * Turns a partly filled ConnData into an open database connection, in two steps that share that
 * record. CompleteConnData comes first: it settles the server and the kind of login, then hands
 * over to credentials.cpp for whatever must be typed in. InitConnection then passes the record's
 * fields to the database facade and wipes the password. Failures leave both steps as exceptions.
 */
#include "apps/dbexec/connection.h"

#include "apps/dbexec/credentials.h"
#include "common/utility_log.h"
#include "platform/secret.h"
#include "server/db/connection_data.h"
#include "server/dbutils/db_install.h"
#include "std/base/scope_exit.h"
#include "std/err/catch.h"
#include "std/par/access.h"
#include "zaz/prss/location.h"
#include "zaz/prss/settingsstorage.h"

namespace DBEXEC2 {
namespace {

constexpr const wchar_t* kServerProduct = L"4816";
constexpr const wchar_t* kServerVersion = L"1.0.0.0";
constexpr const wchar_t* kDatabaseSection = L"87";
constexpr const wchar_t* ZQSRV_CONNECTION_DATA = L"ZQSRV_CONNECTION_DATA";

/// The storage is read whole, the server's database password with the rest, so the process holds a secret from
/// here on even though the tool never uses that password.
ZQPAR::ParamsPtr ReadStoredConnData() {
    platform::HoldSecrets();
    ZQSTD::CAutoPtr<ZQPRSS::SettingsStorage> storage;
    ZQPRSS_CreateSettingsStorage(ZQPRSS_GetSettingsStorageLocation(), ZQSTD::kOpenExisting, ZQSTD::kAccessRead,
                                 storage.Out());
    ZQPAR::ParamsPtr section;
    storage->Read(kServerProduct, kServerVersion, kDatabaseSection, section.Out());
    // The null test comes first, as DoesExist is called through the section. Either lack ends the
    // run here, before anyone is asked for a password.
    if (!section || !section->DoesExist(ZQSRV_CONNECTION_DATA))
        ZQSTD_THROW_TEXT(ZQSTD::ErrNotFound, L"No database settings found.");
    return ZQPAR::GetParamsValue(section, ZQSRV_CONNECTION_DATA);
}

std::wstring StoredText(ZQPAR::Params* stored, const wchar_t* name) {
    return ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(stored, name));
}

bool WeUseSSPI(ZQPAR::Params* pConnData) {
    ZQSTD_CHECK(pConnData, pConnData);
    const std::wstring login = StoredText(pConnData, ZQDBCON_LOGIN2);
    ZQSTD_TRACE(4, kModule, L"wstrLogin: '%ls', %hs returns '%u'", login, __func__, login.empty());
    return login.empty();
}

// Overwrites six fields of the record, but not the login: a stored login must not pass for one
// that the user gave. An empty type then means SQL Server and port 0 the server type's own.
void TakeStoredServer(ZQPAR::Params* stored, ConnData& data) {
    data.m_wstrHost = StoredText(stored, ZQDBCON_HOST);
    data.m_wstrDatabase = StoredText(stored, ZQDBCON_DB);
    data.m_wstrType = StoredText(stored, ZQDBCON_DBTYPE);
    data.m_wstrSchema = StoredText(stored, ZQDBCON_SCHEMA);
    data.m_wstrTablespace = StoredText(stored, ZQDBCON_TABLESPACE);
    data.m_nPort = static_cast<uint32_t>(ZQPAR::IntValueOrZero(ZQPAR::GetValueNoThrow(stored, ZQDBCON_PORT)));
}

}  // namespace

// With a server on the command line, an empty login there means an integrated one. With the stored
// server, the stored login decides instead: if it is empty, a login given with "-u" is dropped by
// UseAccountCredentials; if it is not and "-u" is absent, UseDatabaseCredentials asks for one.
void CompleteConnData(ConnData& data) {
    bool integrated = data.m_wstrLogin.empty();
    if (data.m_bFromSettings) {
        const ZQPAR::ParamsPtr stored = ReadStoredConnData();
        integrated = WeUseSSPI(stored);
        TakeStoredServer(stored, data);
    }
    if (integrated)
        UseAccountCredentials(data);
    else
        UseDatabaseCredentials(data);
}

void InitConnection(ConnData& data) try {
    using ZQDBINST::ServerSource;
    // Declared before the call, so that the wipe also runs when the call or the throw below leaves
    // the function.
    const ZQSTD::ScopeExit wipe([&] { data.m_wstrPassword.Wipe(); });
    ZQUT::LogMessage(L"Connecting database server...");
    const int32_t result =
        ZQDBINST_Create(data.m_wstrType.c_str(), data.m_wstrLogin.c_str(), data.m_wstrPassword.c_str(),
                        data.m_wstrHost.c_str(), static_cast<int32_t>(data.m_nPort), data.m_wstrDatabase.c_str(),
                        data.m_wstrType.c_str(), data.m_wstrSchema.c_str(), data.m_wstrTablespace.c_str(),
                        data.m_bFromSettings ? ServerSource::Settings : ServerSource::CommandLine);
    // The facade reports failure by a non-zero result and keeps the error itself, which is fetched
    // here and thrown. "OK" is then not written.
    if (result != 0)
        ZQERR::Throw(ZQDBINST_GetLastError());
    ZQUT::LogMessage(L"OK\n");
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule);
}

}  // namespace DBEXEC2

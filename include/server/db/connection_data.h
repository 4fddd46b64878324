#pragma once

// The names in a container of connection data. A value is a string unless its line says otherwise.

/// One of ZQDB::kDbType*; empty or missing means SQL Server.
inline constexpr const wchar_t* ZQDBCON_DBTYPE = L"ZQDBCON_DBTYPE";

inline constexpr const wchar_t* ZQDBCON_HOST = L"ZQDBCON_HOST";
inline constexpr const wchar_t* ZQDBCON_PORT = L"ZQDBCON_PORT";  ///< An int; not for SQL Server.
inline constexpr const wchar_t* ZQDBCON_DB = L"ZQDBCON_DB";

/// The login; empty for an integrated one.
inline constexpr const wchar_t* ZQDBCON_LOGIN2 = L"ZQDBCON_LOGIN2";

/// The bool false. Old containers have the login here.
inline constexpr const wchar_t* ZQDBCON_LOGIN = L"ZQDBCON_LOGIN";

/// Stored settings may hold a protected binary value instead.
inline constexpr const wchar_t* ZQDBCON_PASSWORD = L"ZQDBCON_PASSWORD";

inline constexpr const wchar_t* ZQDBCON_SCHEMA = L"ZQDBCON_SCHEMA";                    ///< PostgreSQL only.
inline constexpr const wchar_t* ZQDBCON_TABLESPACE = L"ZQDBCON_TABLESPACE";            ///< PostgreSQL only.
inline constexpr const wchar_t* ZQDBCON_FAILOVERPARTNER = L"ZQDBCON_FAILOVERPARTNER";  ///< SQL Server only.

/// The bool true when the user named the server on the command line. It may then be any server, so a backend must
/// neither trust nor overwrite what it has stored about the product's own.
inline constexpr const wchar_t* ZQDBCON_FROM_COMMAND_LINE = L"ZQDBCON_FROM_COMMAND_LINE";

// The storage adds the rest for MySQL and PostgreSQL.

/// The bool true: the backend creates no tables.
inline constexpr const wchar_t* ZQDB_INSTALL_MODE = L"ZQDB_INSTALL_MODE";

/// Copies of the server flags of the same names, where they are not empty or false.
inline constexpr const wchar_t* ZQSRV_MYSQL_OPT_SSL_CA = L"ZQSRV_MYSQL_OPT_SSL_CA";
inline constexpr const wchar_t* ZQSRV_MYSQL_OPT_SSL_KEY = L"ZQSRV_MYSQL_OPT_SSL_KEY";
inline constexpr const wchar_t* ZQSRV_MYSQL_OPT_SSL_CERT = L"ZQSRV_MYSQL_OPT_SSL_CERT";
inline constexpr const wchar_t* ZQSRV_MYSQL_OPT_SSL_CIPHER = L"ZQSRV_MYSQL_OPT_SSL_CIPHER";
inline constexpr const wchar_t* ZQSRV_MARIADB_OPT_TLS_PASPHRASE = L"ZQSRV_MARIADB_OPT_TLS_PASPHRASE";
inline constexpr const wchar_t* ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT =
    L"ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT";  ///< A bool.
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_KEY = L"ZQSRV_POSTGRES_OPT_SSL_KEY";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_CERT = L"ZQSRV_POSTGRES_OPT_SSL_CERT";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_CA = L"ZQSRV_POSTGRES_OPT_SSL_CA";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN = L"ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX = L"ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_TLS_PASPHRASE = L"ZQSRV_POSTGRES_OPT_TLS_PASPHRASE";
inline constexpr const wchar_t* ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN =
    L"ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN";  ///< A bool.

namespace ZQDB {

inline constexpr const wchar_t* kDbTypeSqlServer = L"MSSQLSRV";
inline constexpr const wchar_t* kDbTypeMySql = L"MYSQL";
inline constexpr const wchar_t* kDbTypePostgres = L"POSTGRES";

}  // namespace ZQDB

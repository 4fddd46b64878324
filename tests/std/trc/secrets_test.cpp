#include "std/trc/secrets.h"

#include "std/startup/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZQSTD {
namespace {

constexpr size_t kNone = std::wstring_view::npos;

constexpr std::wstring_view kOptionNames[] = {L"i", L"o", L"p", L"u", L"tl"};

TEST(IsSecretName, MarksEveryWordOfASecretAnywhereAndKeepsTheShellsFolders) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"DBPW", true},
        {L"SLAPD_ROOTPW", true},
        {L"DB_CREDS", true},
        {L"AWS_CREDENTIALS", true},
        {L"SQLCMDPASSWORD", true},
        {L"api_key", true},
        {L"AccountKey", true},
        {L"sig", true},
        {L"SharedAccessSignature", true},
        {L"ZQSRV_CONNECTION_STRING", true},
        {L"ZQSRV_POSTGRES_OPT_TLS_PASPHRASE", true},
        {L"HOST-PRV-3CAE", true},
        {L"pwd", true},
        {L"Pwd", true},
        {L"PWD", false},
        {L"OLDPWD", false},
        {L"PATH", false},
        {L"HOME", false},
        {L"USER", false},
        {L"SIGNAL", false},
        {L"DESIGN", false},
        {L"host", false},
        {L"User Id", false},
    };
    for (const auto& [name, secret] : cases)
        EXPECT_EQ(IsSecretName(name), secret) << name;
}

TEST(MaskedValue, HidesTheValueOfEverySecretKeyAndTheUrlsPassword) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"postgresql://app@db/prod?password=s3cret", L"postgresql://app@db/prod?password=***"},
        {L"jdbc:mysql://db/prod?user=app&password=s3cret&ssl=true",
         L"jdbc:mysql://db/prod?user=app&password=***&ssl=true"},
        {L"host=db user=app password=s3cret port=5432", L"host=db user=app password=*** port=5432"},
        {L"host=db password='s3 cret' dbname=x", L"host=db password=*** dbname=x"},
        {L"host=db password=s3 cret", L"host=db password=***"},
        {L"Server=db;User Id=app;Password=s3 cr=et;Database=x", L"Server=db;User Id=app;Password=***;Database=x"},
        {L"DSN=x;UID=u;PWD={s3;cr}}et};Trusted=no", L"DSN=x;UID=u;PWD=***;Trusted=no"},
        {L"DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=s3cret==;EndpointSuffix=core",
         L"DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=***;EndpointSuffix=core"},
        {L"https://h/?token=s3cret#top", L"https://h/?token=***#top"},
        {L"https://h/b?sv=2020&sig=s3cret&se=1", L"https://h/b?sv=2020&sig=***&se=1"},
        {L"postgres://report:s3cret@db1/inventory", L"postgres://report:***@db1/inventory"},
        {L"--user=me --password=s3cret", L"--user=me --password=***"},
        {L"u:s3cret@proxy:3128", L"u:***@proxy:3128"},
        {L"app:s3c@ret@tcp(db:3306)/app", L"app:***@tcp(db:3306)/app"},
        {L"-s 'me:s3cret@db' -d x", L"-s 'me:***@db' -d x"},
        // Every form a key takes: blanks around '=', quotes, either case.
        {L"host=db password = Zq port=5432", L"host=db password = *** port=5432"},
        {L"Server=db; Password = s3 cr; Database=x", L"Server=db; Password = ***; Database=x"},
        {L"x;\"Password\"='s3 cret';y=1", L"x;\"Password\"=***;y=1"},
        {L"host=db 'PASSWORD' = 's3 cret' port=5", L"host=db 'PASSWORD' = *** port=5"},
        {L"db password=", L"db password=***"},
        // What stays readable.
        {L"/srv/scripts", L"/srv/scripts"},
        {L"db1.example.com:5432", L"db1.example.com:5432"},
        {L"host=db user=app port=5432 sslmode=require", L"host=db user=app port=5432 sslmode=require"},
        {L"rs=0:di=01;34:ln=01;36", L"rs=0:di=01;34:ln=01;36"},
        {L"report@db1.example.com 12:30", L"report@db1.example.com 12:30"},
        {L"=", L"="},
        {L"", L""},
    };
    for (const auto& [value, masked] : cases)
        EXPECT_EQ(MaskedValue(value), masked) << value;
}

TEST(MaskedEnvironmentEntry, ShowsOnlyTheVariablesKnownToHoldNoSecret) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"DBPW=s3cret", L"DBPW=*"},
        {L"SUDO_COMMAND=/bin/dbexec2 -p s3cret", L"SUDO_COMMAND=*"},
        {L"APP_DSN=host=db password=s3cret", L"APP_DSN=*"},
        {L"DB_HOST=db1.example.com", L"DB_HOST=*"},
        {L"PGOPTIONS=-c app.key=s3cret", L"PGOPTIONS=*"},
        {L"http_proxy=http://u:s3cret@proxy:3128", L"http_proxy=*"},
        {L"_=/usr/bin/mysql", L"_=*"},
        {L"path=/bin", L"path=*"},
        {L"NOVALUE", L"NOVALUE=*"},
        {L"PWD=/srv/scripts", L"PWD=/srv/scripts"},
        {L"OLDPWD=/home/admin", L"OLDPWD=/home/admin"},
        {L"PATH=/usr/bin:/bin", L"PATH=/usr/bin:/bin"},
        {L"LC_ALL=de_DE.UTF-8", L"LC_ALL=de_DE.UTF-8"},
        {L"TZ=Europe/Berlin", L"TZ=Europe/Berlin"},
        {L"PGSSLMODE=verify-full", L"PGSSLMODE=verify-full"},
        {L"PGSSLKEY=/etc/keys/client.key", L"PGSSLKEY=/etc/keys/client.key"},
        {L"TDSDUMP=/tmp/tds.log", L"TDSDUMP=/tmp/tds.log"},
        {L"ALLUSERSPROFILE=/var/lib", L"ALLUSERSPROFILE=/var/lib"},
        {L"HOME=", L"HOME="},
    };
    for (const auto& [entry, masked] : cases)
        EXPECT_EQ(MaskedEnvironmentEntry(entry), masked) << entry;
}

TEST(TracedSettingValue, ShowsANumberATruthValueAWordOrAListedTextAndStarsTheRest) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* kind;  // as the server gives it; empty where it gives none
        const wchar_t* traced;
    } cases[] = {
        // The server's kind decides, whatever the name and the value read as.
        {L"max_connections", L"100", L"integer", L"'100'"},
        {L"authentication_timeout", L"60", L"integer", L"'60'"},
        {L"password_encryption", L"scram-sha-256", L"enum", L"'scram-sha-256'"},
        {L"fsync", L"off", L"bool", L"'off'"},
        {L"key_buffer_size", L"134217728", L"BIGINT UNSIGNED", L"'134217728'"},
        {L"sql_notes", L"ON", L"BOOLEAN", L"'ON'"},
        {L"old_mode", L"UTF8_IS_UTF8MB3,NO_PROGRESS_INFO", L"SET", L"'UTF8_IS_UTF8MB3,NO_PROGRESS_INFO'"},
        {L"primary_conninfo", L"host=db user=rep password=s3cret", L"string", L"*"},
        {L"restore_command", L"curl -u backup:s3cret https://store/%f -o %p", L"string", L"*"},
        {L"app.pin", L"918273", L"string", L"*"},
        {L"report_host", L"918273", L"VARCHAR", L"*"},
        {L"init_connect", L"", L"VARCHAR", L"*"},
        {L"new_setting", L"7", L"DECIMAL", L"*"},
        // A text on the list, whatever its kind; names match as the servers spell them.
        {L"server_version", L"15.4 (Debian 15.4-1)", L"string", L"'15.4 (Debian 15.4-1)'"},
        {L"DateStyle", L"ISO, MDY", L"string", L"'ISO, MDY'"},
        {L"search_path", L"\"$user\", public", L"string", L"'\"$user\", public'"},
        {L"version", L"10.11.6-MariaDB", L"VARCHAR", L"'10.11.6-MariaDB'"},
        {L"time_zone", L"SYSTEM", L"", L"'SYSTEM'"},
        {L"wsrep_incoming_addresses", L"a:3306,b:3306", L"", L"'a:3306,b:3306'"},
        {L"datestyle", L"ISO, MDY", L"string", L"*"},
        // Without a kind, a number or a truth value under a name that marks no secret.
        {L"max_connections", L"151", L"", L"'151'"},
        {L"long_query_time", L"10.000000", L"", L"'10.000000'"},
        {L"auto_increment_offset", L"-1", L"", L"'-1'"},
        {L"have_ssl", L"YES", L"", L"'YES'"},
        {L"autocommit", L"ON", L"", L"'ON'"},
        {L"report_password", L"918273", L"", L"*"},
        {L"wsrep_sst_auth", L"sst:s3cret", L"", L"*"},
        {L"init_connect", L"SET @a=1", L"", L"*"},
        {L"report_host", L"10.0.0.1", L"", L"*"},
        {L"binlog_row_image", L"FULL", L"", L"*"},
        {L"init_connect", L"", L"", L"*"},
        {L"port", L"1e3", L"", L"*"},
        {L"port", L".5", L"", L"*"},
    };
    for (const auto& [name, value, kind, traced] : cases)
        EXPECT_EQ(TracedSettingValue(name, value, kind), traced) << name << L" " << value;
}

TEST(IsOptionArgument, TakesASlashForAnOptionOnlyBeforeAName) {
    constexpr std::wstring_view names[] = {L"i", L"o", L"p", L"tl", L"logfile"};
    const std::pair<const char*, bool> cases[] = {
        {"-anything", true},   {"-", true},         {"/p", true},         {"/P", true},
        {"/TL", true},         {"/LogFile", true},  {"/?", true},         {"/proc/self/cwd/s.sql", false},
        {"/pub/r.xml", false}, {"/pS3cret", false}, {"/", false},         {"/tlx", false},
        {"p", false},          {"", false},         {"/\xC4\xB0", false},
    };
    for (const auto& [argument, option] : cases) {
        const std::wstring wide(argument, argument + std::char_traits<char>::length(argument));
        EXPECT_EQ(IsOptionArgument(argument, names), option) << argument;
        EXPECT_EQ(IsOptionArgument(wide.c_str(), names), option) << argument;
    }
}

TEST(FirstTypedSecretAt, IsWhereTheProcessListIsStarredFrom) {
    const std::pair<const char*, size_t> cases[] = {
        {"postgres://app:s3cret@db/x", 15},
        {"host=db password=s3cret", 17},
        {"app:s3cret@db", 4},
        {"Server=db;Pwd=s3cret", 14},
        {"db1.example.com:5432", kNone},
        {"/proc/self/fd/0", kNone},
        {"report", kNone},
        {"r\xC3\xA9p password=s3", 14},
        {"x Password = s3", 13},
        {"", kNone},
    };
    for (const auto& [argument, start] : cases)
        EXPECT_EQ(FirstTypedSecretAt(argument), start) << argument;
}

/// A secret is hidden where it stands as a value: where a line repeats what was typed before it, whole or cut off, in
/// any case; one of three characters or more also as a word of its own. Other text stays whole, whatever it shares
/// with a secret, and a name typed without a secret stays readable.
TEST(TypedSecrets, AreHiddenWhereTheyStandAndLeaveOtherTextWhole) {
    HideTypedSecrets(L"report");
    HideTypedSecrets(L"postgres://app:zz1secret@db/x");
    HideTypedSecrets(L"a password=zz2secret");
    HideTypedSecrets(L"dbname=x password='zz3 secret' port=5");
    HideTypedSecrets(L"nosuchdb;password=1");
    HideTypedSecrets(L"postgres://app:t@db/x");
    HideTypedSecrets(L"app password = Zq");
    HideTypedSecrets(L"x;Password=Long5ecret");
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Invalid server name 'postgres://app:zz1secret@db/x'", L"Invalid server name 'postgres://app:***@db/x'"},
        {L"Invalid port value '//app:zz1secret@db/x'", L"Invalid port value '//app:***@db/x'"},
        {L"FATAL:  password authentication failed for user \"a password=zz2secret\"",
         L"FATAL:  password authentication failed for user \"a password=***\""},
        {L"database \"x password='zz3 secret'\"", L"database \"x password=***\""},
        {L"quoted apart: zz3 secret, 'zz3 secret'", L"quoted apart: ***, ***"},
        {L"user report", L"user report"},
        {L"FAILED - 1963 ('No access')", L"FAILED - 1963 ('No access')"},
        {L"Connecting to 127.0.0.1:5432", L"Connecting to 127.0.0.1:5432"},
        {L"Initializing basic libraries...OK", L"Initializing basic libraries...OK"},
        {L"-i /srv/s1.sql -o /srv/r1.xml", L"-i /srv/s1.sql -o /srv/r1.xml"},
        {L"database \"nosuchdb;password=1\" does not exist", L"database \"nosuchdb;password=***\" does not exist"},
        {L"Unknown database 'NOSUCHDB;PASSWORD=1'", L"Unknown database 'NOSUCHDB;PASSWORD=***'"},
        {L"nosuchdb;password=12 is another", L"nosuchdb;password=12 is another"},
        {L"Invalid server name 'postgres://app:t@db/x'", L"Invalid server name 'postgres://app:***@db/x'"},
        {L"login failed for user 'app password = zq'.", L"login failed for user 'app password = ***'."},
        {L"app password = zqx", L"app password = zqx"},
        // A server cuts a long name to its length.
        {L"database \"x;password=long5\" does not exist", L"database \"x;password=***\" does not exist"},
        {L"quoted alone: LONG5ECRET, /srv/long5ecret.xml", L"quoted alone: ***, /srv/***.xml"},
        {L"inside others: xlong5ecret long5ecret9 long5ecret_", L"inside others: xlong5ecret long5ecret9 long5ecret_"},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(WithoutTypedSecrets(line), shown) << line;
}

TEST(PasswordStarts, IsOneRuleForNarrowAndWideArguments) {
    const std::pair<std::vector<const char*>, std::vector<size_t>> cases[] = {
        {{"dbexec2"}, {kNone}},
        {{"dbexec2", "-i", "a.sql", "-p", "s3cret", "-u", "me"}, {kNone, kNone, kNone, kNone, 0, kNone, kNone}},
        {{"dbexec2", "/P", "-s3cret", "-p", "-p", "x"}, {kNone, kNone, 0, kNone, 0, 0}},
        {{"dbexec2", "-p", "my", "s3cret", "/o", "r.xml"}, {kNone, kNone, 0, 0, kNone, kNone}},
        {{"dbexec2", "-ps3cret", "more", "-P=s3cret", "-p"}, {kNone, 2, 0, 2, kNone}},
        {{"dbexec2", "-i", "/proc/a.sql", "-o", "/pub/r.xml"}, {kNone, kNone, kNone, kNone, kNone}},
        {{"dbexec2", "/p", "s3cret", "/proc/x", "/O", "r.xml", "/pS3cret", "more"},
         {kNone, kNone, 0, 0, kNone, kNone, 2, 0}},
        // An option's value is what it is; "/p..." anywhere else was typed onto "/p".
        {{"dbexec2", "/pS3cret", "-tl", "3", "/PS3cret", "-u", "/pub", "-i", "/p"},
         {kNone, 2, kNone, kNone, 2, kNone, kNone, kNone, kNone}},
        {{"dbexec2", "--password=s3cret", "-api-key=", "--user=me", "--pwd", "x=password=y"},
         {kNone, 11, 9, kNone, kNone, kNone}},
    };
    for (const auto& [narrow, starts] : cases) {
        std::vector<std::wstring> texts;
        for (const std::string_view text : narrow)
            texts.emplace_back(text.begin(), text.end());
        std::vector<const wchar_t*> wide;
        for (const std::wstring& text : texts)
            wide.push_back(text.c_str());
        EXPECT_EQ(PasswordStarts(narrow, kOptionNames), starts) << narrow.size();
        EXPECT_EQ(PasswordStarts(wide, kOptionNames), starts) << narrow.size();
    }
}

}  // namespace
}  // namespace ZQSTD

#include "std/trc/secrets.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "std/base/immortal.h"
#include "std/startup/command_line.h"
#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

constexpr std::wstring_view kMask = L"***";

/// A name that holds one of these anywhere, in any case, marks a secret: DBPASSWORD, SLAPD_ROOTPW, DB_CREDS,
/// PASSPHRASE, GITHUB_TOKEN, API_KEY, AccountKey. PASPHRASE is how the TLS flags spell it; the last two mark the
/// items of a key container.
constexpr std::wstring_view kSecretParts[] = {L"PASS",
                                              L"PW",
                                              L"SECRET",
                                              L"TOKEN",
                                              L"CRED",
                                              L"PRIVATE",
                                              L"KEY",
                                              L"AUTH",
                                              L"COOKIE",
                                              L"SIGNATURE",
                                              L"CONNECTION_STRING",
                                              L"PHRASE",
                                              L"-PRV-",
                                              L"-PUB-"};

/// Too short to be looked for inside other words, these mark a secret as a whole name, in any case: a URL's "sig=".
constexpr std::wstring_view kSecretWholeNames[] = {L"SIG"};

/// The shell's folders, which the part PW would hide. Exact names: any other spelling is not the shell's.
constexpr std::wstring_view kShellFolders[] = {L"PWD", L"OLDPWD"};

/// The environment variables known to hold no secret, exactly as named. Whatever is not here is hidden: a value's
/// syntax tells nothing, as each tool writes its secrets in forms of its own (JSON, "user:pw@host", "-pX", headers,
/// netrc lines, PEM). A variable that may carry anything (PGOPTIONS, the proxies, the loader's LD_* settings but its
/// path, "_", which the shell sets to the last word typed) is not here.
constexpr std::wstring_view kVariablesWithoutSecrets[] = {
    // The locale.
    L"LANG", L"LANGUAGE", L"LC_ALL", L"LC_CTYPE", L"LC_NUMERIC", L"LC_TIME", L"LC_COLLATE", L"LC_MONETARY",
    L"LC_MESSAGES", L"LC_PAPER", L"LC_NAME", L"LC_ADDRESS", L"LC_TELEPHONE", L"LC_MEASUREMENT", L"LC_IDENTIFICATION",
    // The paths.
    L"PATH", L"PWD", L"OLDPWD", L"HOME", L"TMPDIR", L"TMP", L"TEMP", L"ALLUSERSPROFILE", L"LD_LIBRARY_PATH",
    L"XDG_CONFIG_HOME", L"XDG_DATA_HOME", L"XDG_CACHE_HOME", L"XDG_STATE_HOME", L"XDG_RUNTIME_DIR", L"XDG_DATA_DIRS",
    L"XDG_CONFIG_DIRS",
    // The time zone and the terminal.
    L"TZ", L"TERM", L"COLORTERM", L"COLUMNS", L"LINES",
    // The shell and the user.
    L"SHELL", L"SHLVL", L"USER", L"LOGNAME", L"USERNAME", L"HOSTNAME", L"SUDO_USER", L"SUDO_UID", L"SUDO_GID",
    // The program's own.
    L"ZQVT_UNIT_TEST", L"ZQVT_CI_UNIT_TEST", L"ZQFH_FORCE_FLUSH_TRACES", L"ZQVTQG_ENV_TRACELEVEL",
    L"ZQVTQG_ENV_TRC_NOFILE", L"ZQVTQG_ENV_TRCSUFFIX", L"ZQVTQG_ENV_SUFFIX", L"ZQVTQG_ROOT_PATH",
    L"ZQVTQG_ROOT_DIR_EXT", L"ZQQG_USE_GROUPS", L"ZQSTD_CLOUD_STORAGE_TEST", L"ZQVTPWD_KEY_FILE",
    L"GALERA_PRIMARY_NODE", L"ZQDBADO_ProviderName", L"ZQDBADO_UseEncryption",
    // The client libraries' that are honoured and name no secret: PostgreSQL's session and TLS settings (PGSSLKEY
    // names the key's file), MySQL's plugins, FreeTDS's certificates and logs.
    L"PGTZ", L"PGDATESTYLE", L"PGGEQO", L"PGSSLMODE", L"PGREQUIRESSL", L"PGSSLROOTCERT", L"PGSSLCERT", L"PGSSLKEY",
    L"PGSSLCRL", L"PGSSLCRLDIR", L"PGSSLSNI", L"PGSSLCOMPRESSION", L"PGGSSENCMODE", L"PGCHANNELBINDING",
    L"PGTARGETSESSIONATTRS", L"PGREQUIREPEER", L"PGKRBSRVNAME", L"PGGSSLIB", L"LIBMYSQL_PLUGINS", L"MARIADB_PLUGIN_DIR",
    L"SSL_CERT_FILE", L"TDSDUMP", L"TDSDUMPCONFIG"};

/// The parameters known to hold no secret, exactly as named: those of the program's own that its callers trace. A
/// setting, a policy or a property that is not here is hidden, whatever its name, as the settings storage keeps any
/// text under any name. A name that IsSecretName marks stays hidden even if it were here.
constexpr std::wstring_view kParametersWithoutSecrets[] = {
    // The connection data: the server, the database, the login's name (ZQDBCON_LOGIN in old containers) and kind.
    L"ZQDBCON_DBTYPE", L"ZQDBCON_HOST", L"ZQDBCON_PORT", L"ZQDBCON_DB", L"ZQDBCON_LOGIN2", L"ZQDBCON_LOGIN",
    L"ZQDBCON_SCHEMA", L"ZQDBCON_TABLESPACE", L"ZQDBCON_FAILOVERPARTNER", L"ZQDBCON_FROM_COMMAND_LINE",
    L"ZQDB_INSTALL_MODE",
    // The copies of the TLS flags: certificates' files, the cipher, the versions and the checks.
    L"ZQSRV_MYSQL_OPT_SSL_CA", L"ZQSRV_MYSQL_OPT_SSL_CERT", L"ZQSRV_MYSQL_OPT_SSL_CIPHER",
    L"ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT", L"ZQSRV_POSTGRES_OPT_SSL_CA", L"ZQSRV_POSTGRES_OPT_SSL_CERT",
    L"ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN", L"ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX",
    L"ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN",
    // SQL Server's properties of itself, as its connection traces them.
    L"Collation", L"CollationID", L"ComparisonStyle", L"Edition", L"EditionID", L"EngineEdition", L"InstanceName",
    L"IsClustered", L"IsFullTextInstalled", L"IsIntegratedSecurityOnly", L"IsSingleUser", L"LCID", L"MachineName",
    L"ProcessID", L"ProductVersion", L"ProductLevel", L"ResourceLastUpdateDateTime", L"ResourceVersion", L"ServerName",
    L"SqlCharSet", L"SqlCharSetName", L"SqlSortOrder", L"SqlSortOrderName"};

/// The server's words for the kinds of settings whose values hold no secret in any syntax: numbers, truth values and
/// words of a fixed set (PostgreSQL's vartype; MariaDB's VARIABLE_TYPE, whose SET and FLAGSET are lists of such
/// words). A kind that is not here, "string", "VARCHAR" or one a later server adds, is a text.
constexpr std::wstring_view kSettingKindsWithoutSecrets[] = {
    // PostgreSQL's.
    L"bool", L"integer", L"real", L"enum",
    // MariaDB's.
    L"BOOLEAN", L"INT", L"INT UNSIGNED", L"BIGINT", L"BIGINT UNSIGNED", L"DOUBLE", L"ENUM", L"SET", L"FLAGSET"};

/// The text settings and variables of the servers known to hold no secret, exactly as the servers spell them: what a
/// reader of the trace needs to tell the server, its encodings and collations, its locale, its dates and time zones,
/// its search path and its cluster. A text that is not here is hidden: an administrator may put a password into
/// any other (primary_conninfo, restore_command, init_connect, wsrep_sst_auth, a custom setting ...). PostgreSQL's
/// application_name is not here: any client may set any text there, and this program's own tells nothing.
constexpr std::wstring_view kSettingsWithoutSecrets[] = {
    // PostgreSQL.
    L"server_version", L"server_encoding", L"client_encoding", L"lc_collate", L"lc_ctype", L"lc_messages",
    L"lc_monetary", L"lc_numeric", L"lc_time", L"DateStyle", L"TimeZone", L"log_timezone", L"timezone_abbreviations",
    L"search_path", L"default_text_search_config", L"default_table_access_method", L"ssl_library",
    // MySQL and MariaDB: their versions, what they were built with, and where MySQL gives no kind, the encodings, the
    // collations, the locale, the formats of dates, the time zones, the modes and the storage engines.
    L"version", L"version_comment", L"version_compile_os", L"version_compile_machine", L"version_malloc_library",
    L"version_ssl_library", L"innodb_version", L"character_set_client", L"character_set_connection",
    L"character_set_database", L"character_set_filesystem", L"character_set_results", L"character_set_server",
    L"character_set_system", L"collation_connection", L"collation_database", L"collation_server", L"lc_time_names",
    L"time_zone", L"system_time_zone", L"sql_mode", L"optimizer_switch", L"transaction_isolation", L"tx_isolation",
    L"default_storage_engine", L"storage_engine", L"binlog_format", L"date_format", L"datetime_format", L"time_format",
    L"have_compress", L"have_crypt", L"have_dynamic_loading", L"have_geometry", L"have_openssl", L"have_profiling",
    L"have_query_cache", L"have_rtree_keys", L"have_ssl", L"have_symlink",
    // A Galera node's provider library and the addresses of the cluster's nodes.
    L"wsrep_provider", L"wsrep_incoming_addresses"};

/// The truth values of MySQL's variables, which SHOW VARIABLES gives without their kind.
constexpr std::wstring_view kTruthWords[] = {L"ON", L"OFF", L"YES", L"NO"};

/// A decimal number, as a server writes one: "-1", "8", "0.5".
bool IsNumber(std::wstring_view value) {
    if (!value.empty() && value.front() == L'-')
        value.remove_prefix(1);
    const size_t point = value.find(L'.');
    const std::wstring_view whole = value.substr(0, point);
    const std::wstring_view fraction = point == value.npos ? std::wstring_view() : value.substr(point + 1);
    const auto digits = [](std::wstring_view part) {
        return std::all_of(part.begin(), part.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    return !whole.empty() && digits(whole) && digits(fraction) && (point == value.npos || !fraction.empty());
}

constexpr std::wstring_view kSchemeEnd = L"://";

/// What ends the user of a URL's user part; a ':' there starts its password.
constexpr std::wstring_view kUserEnds = L":@/?#\t\n\r ";

/// What a key of a "key=value" part never holds, so that it begins after the last of them before the '='.
constexpr std::wstring_view kKeyEnds = L";&?#=/:,'\"{}()[]<>| \t\n\r";

/// How the value of a key ends, by what stands before the key: a URL's query, a connection string's parts, or
/// libpq's keywords, which are separated by white space.
constexpr std::wstring_view kQueryStarts = L"?&";
constexpr std::wstring_view kQueryValueEnds = L"&#";
constexpr std::wstring_view kPartValueEnds = L";";

bool IsAmong(std::span<const std::wstring_view> names, std::wstring_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// IsSecretName without the shell's folders: inside a value "PWD=" is ODBC's password.
bool IsSecretKey(std::wstring_view name) {
    const std::wstring upper = UpperCaseCopy(name);
    return std::any_of(std::begin(kSecretParts), std::end(kSecretParts),
                       [&](std::wstring_view part) { return upper.find(part) != upper.npos; }) ||
           IsAmong(kSecretWholeNames, upper) || IsAmong(SensitiveNames(), name);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

std::wstring MaskUrlPasswords(std::wstring_view value) {
    std::wstring masked;
    size_t copied = 0;
    for (size_t scheme = value.find(kSchemeEnd); scheme != value.npos;) {
        const size_t user = scheme + kSchemeEnd.size();
        const size_t colon = value.find_first_of(kUserEnds, user);
        const size_t nextScheme = value.find(kSchemeEnd, user);
        // A password may hold '@' itself; the host follows the last one before the next URL.
        const size_t at = value.substr(0, nextScheme).rfind(L'@');
        if (colon != value.npos && value[colon] == L':' && at != value.npos && at > colon + 1) {
            masked.append(value.substr(copied, colon + 1 - copied)).append(kMask);
            copied = at;
        }
        scheme = nextScheme;
    }
    return masked.append(value.substr(copied));
}

/// What ends a word that may be "user:password@host" without a scheme.
constexpr std::wstring_view kBareWordEnds = L" \t\n\r\"'`,;<>=";

/// "user:PASSWORD@host" in a word that names no scheme: a proxy's "u:pw@proxy:3128", Go's "app:pw@tcp(db)/app". The
/// password runs to the word's last '@', as it may hold one.
std::wstring MaskBareUserPasswords(std::wstring_view value) {
    std::wstring masked;
    size_t copied = 0;
    for (size_t start = 0; start < value.size();) {
        const size_t end = std::min(value.find_first_of(kBareWordEnds, start), value.size());
        const std::wstring_view word = value.substr(start, end - start);
        const size_t colon = word.find(L':');
        const size_t at = word.rfind(L'@');
        if (word.find(kSchemeEnd) == word.npos && colon != word.npos && at != word.npos && at > colon + 1) {
            masked.append(value.substr(copied, start + colon + 1 - copied)).append(kMask);
            copied = start + at;
        }
        start = end + 1;
    }
    return masked.append(value.substr(std::min(copied, value.size())));
}

size_t PastBlanks(std::wstring_view value, size_t at) {
    while (at < value.size() && IsBlank(value[at]))
        ++at;
    return at;
}

/// Where the key ends that begins at `at`, past white space: the position of its '=', which blanks may precede, or
/// npos when none follows.
size_t PairAt(std::wstring_view value, size_t at) {
    at = PastBlanks(value, at);
    const size_t end = value.find_first_of(kKeyEnds, at);
    if (end == value.npos || end == at)
        return value.npos;
    const size_t equals = PastBlanks(value, end);
    return equals < value.size() && value[equals] == L'=' ? equals : value.npos;
}

/// A key before a '=': its name, and where its text begins, quotes included.
struct Key {
    std::wstring_view name;
    size_t begin = 0;
};

/// The key that stands before the '=' at `equals`, as it may be written: "password=", "password = ", "'password'=",
/// "\"Password\" = ". Its name is empty where none stands there.
Key KeyBefore(std::wstring_view value, size_t equals) {
    size_t end = equals;
    while (end > 0 && IsBlank(value[end - 1]))
        --end;
    if (end >= 2 && (value[end - 1] == L'\'' || value[end - 1] == L'"')) {
        const size_t open = value.rfind(value[end - 1], end - 2);
        if (open != value.npos)
            return {value.substr(open + 1, end - 2 - open), open};
    }
    const size_t lastEnd = value.substr(0, end).find_last_of(kKeyEnds);
    const size_t begin = lastEnd == value.npos ? 0 : lastEnd + 1;
    return {value.substr(begin, end - begin), begin};
}

/// Past a quoted beginning of a value at `at`: '...' and "..." (with '\\' before a quote inside), or {...} (with
/// "}}" inside).
size_t PastQuotes(std::wstring_view value, size_t at) {
    if (at >= value.size())
        return at;
    const wchar_t open = value[at];
    if (open == L'\'' || open == L'"') {
        for (++at; at < value.size() && value[at] != open; ++at)
            at += value[at] == L'\\' ? 1 : 0;
        return std::min(at + 1, value.size());
    }
    if (open == L'{') {
        for (++at; at < value.size(); ++at) {
            if (value[at] == L'}' && (at + 1 == value.size() || value[at + 1] != L'}'))
                return at + 1;
            at += value[at] == L'}' ? 1 : 0;
        }
    }
    return std::min(at, value.size());
}

/// Where the value that begins at `start` ends, for a key whose text begins at `key`. What stands before the key, past
/// blanks, tells the syntax: a URL's query ('?', '&'), a connection string's parts (';', or nothing), or libpq's
/// keywords, which blanks alone separate.
size_t ValueEnd(std::wstring_view value, size_t key, size_t start) {
    size_t before = key;
    while (before > 0 && IsBlank(value[before - 1]))
        --before;
    const wchar_t mark = before == 0 ? L';' : value[before - 1];
    const bool inQuery = kQueryStarts.find(mark) != kQueryStarts.npos;
    const bool amongKeywords = before < key && !inQuery && kPartValueEnds.find(mark) == kPartValueEnds.npos;
    const std::wstring_view ends = inQuery ? kQueryValueEnds : amongKeywords ? std::wstring_view() : kPartValueEnds;
    for (size_t at = PastQuotes(value, start); at < value.size(); ++at) {
        if (ends.find(value[at]) != ends.npos ||
            (amongKeywords && IsBlank(value[at]) && PairAt(value, at) != value.npos))
            return at;
    }
    return value.size();
}

std::wstring MaskSecretKeys(std::wstring_view value) {
    std::wstring masked;
    size_t copied = 0;
    for (size_t equals = value.find(L'='); equals != value.npos;) {
        const Key key = KeyBefore(value, equals);
        if (key.begin >= copied && !key.name.empty() && IsSecretKey(key.name)) {
            const size_t start = PastBlanks(value, equals + 1);
            masked.append(value.substr(copied, start - copied)).append(kMask);
            copied = ValueEnd(value, key.begin, start);
            equals = value.find(L'=', copied);
        } else {
            equals = value.find(L'=', equals + 1);
        }
    }
    return masked.append(value.substr(copied));
}

/// "-p" or "/p", in any case, and then `more` characters or none.
template <class Char>
bool BeginsWithPasswordOption(const Char* argument, bool more) {
    return (argument[0] == Char('-') || argument[0] == Char('/')) &&
           (argument[1] == Char('p') || argument[1] == Char('P')) && (argument[2] != Char(0)) == more;
}

/// For an option that carries its value after '=' ("--password=S3cret"), where that value begins when the rule masks
/// the option's name; else npos. Only ASCII counts in the name, so that this serves before the locale is set.
template <class Char>
size_t SecretOptionValue(const Char* argument) {
    if (argument[0] != Char('-'))
        return std::wstring_view::npos;
    std::wstring name;
    size_t at = 0;
    for (; argument[at] && argument[at] != Char('='); ++at) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(argument[at]);
        name += c < 0x80 ? static_cast<wchar_t>(c) : L'?';
    }
    return argument[at] && IsSecretKey(name) ? at + 1 : std::wstring_view::npos;
}

template <class Char>
std::vector<size_t> PasswordStartsOf(std::span<const Char* const> arguments,
                                     std::span<const std::wstring_view> optionNames) {
    constexpr size_t kOptionLength = 2;
    std::vector<size_t> starts(arguments.size(), std::wstring_view::npos);
    bool inPassword = false;
    for (size_t i = 1; i < arguments.size() && arguments[i]; ++i) {
        const Char* const argument = arguments[i];
        const Char* const previous = i > 1 ? arguments[i - 1] : nullptr;
        const bool option = IsOptionArgument(argument, optionNames);
        // The word after an option is its value, as the parser and FindCmdLineValue read it: "-i /proc/self/fd/0".
        const bool optionsValue = !option && previous && IsOptionArgument(previous, optionNames);
        inPassword = (previous && BeginsWithPasswordOption(previous, false)) || (inPassword && !option);
        if (inPassword) {
            starts[i] = 0;
        } else if (BeginsWithPasswordOption(argument, true) &&
                   (argument[0] == Char('-') || !(option || optionsValue))) {
            starts[i] = kOptionLength;
            inPassword = true;
        } else {
            starts[i] = SecretOptionValue(argument);
        }
    }
    return starts;
}

/// Where a secret stands in a typed value, or a line hides one: [first, second).
using Range = std::pair<size_t, size_t>;

/// A value that the user typed into an option and the secrets in it, in lower case, as a server may fold the case of
/// what it repeats.
struct TypedValue {
    std::wstring folded;
    std::vector<Range> secrets;  // from the left; the first begins after the text that leads to it
};

/// What the user typed into options that held a secret. `any` spares the lock to every line of a run that typed none.
struct TypedSecrets {
    std::atomic<bool> any = false;
    std::mutex lock;
    std::vector<TypedValue> values;
    std::vector<std::wstring> words;  // the secrets long enough to be told apart from other text, longest first
};

/// Lines are traced until the very end of the process.
TypedSecrets& KeptTypedSecrets() {
    return Immortal<TypedSecrets>();
}

/// Shorter secrets ("1", "Zq") cannot be told from the numbers and words of other text; they are hidden only where the
/// text typed before them leads to them.
constexpr size_t kShortestWord = 3;

/// What MaskedValue replaced in `value` to give `masked`: the text between the unchanged pieces that stand around
/// each "***", found from the left.
std::vector<Range> SecretRanges(std::wstring_view value, std::wstring_view masked) {
    std::vector<Range> ranges;
    size_t from = 0;
    size_t at = 0;
    for (size_t mask = masked.find(kMask); mask != masked.npos; mask = masked.find(kMask, from)) {
        at += mask - from;
        from = mask + kMask.size();
        const size_t next = masked.find(kMask, from);
        const std::wstring_view after = masked.substr(from, next == masked.npos ? masked.npos : next - from);
        const size_t end = next == masked.npos ? value.size() - after.size() : value.find(after, at + 1);
        if (end == value.npos || end < at)
            break;
        if (end > at)
            ranges.emplace_back(at, end);
        at = end;
    }
    return ranges;
}

/// A letter, a digit or '_' (any character beyond ASCII counts as a letter): what a word or a number is made of.
bool IsWordCharacter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c >= 0x80;
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

/// True when the text at `at` carries on the word or number that ends before it: "1" in "1963", "tial" in
/// "Initializing", "127" in "127.0.0.1" (a '.' or ',' between digits belongs to the number).
bool CarriesOn(std::wstring_view text, size_t at) {
    if (at == 0 || at >= text.size())
        return false;
    if (IsWordCharacter(text[at - 1]) && IsWordCharacter(text[at]))
        return true;
    const auto inNumber = [&](size_t mark) {
        return (text[mark] == L'.' || text[mark] == L',') && mark > 0 && mark + 1 < text.size() &&
               IsDigit(text[mark - 1]) && IsDigit(text[mark + 1]);
    };
    return inNumber(at) || inNumber(at - 1);
}

/// Adds where `folded`, a line in lower case, repeats the typed value: whole, or its beginning cut off inside or after
/// a secret, as a server cuts a name to its length, where the line does not carry on the word that the repeat ends
/// in. The secrets within are hidden, as far as the line repeats them.
void AddRepeats(std::wstring_view folded, const TypedValue& typed, std::vector<Range>& hidden) {
    const size_t lead = typed.secrets.front().first;
    const std::wstring_view leading = std::wstring_view(typed.folded).substr(0, lead);
    for (size_t at = folded.find(leading); at != folded.npos; at = folded.find(leading, at + 1)) {
        const std::wstring_view rest = folded.substr(at);
        const size_t matched = static_cast<size_t>(
            std::mismatch(rest.begin(), rest.end(), typed.folded.begin(), typed.folded.end()).first - rest.begin());
        if (matched <= lead || CarriesOn(folded, at + matched))
            continue;
        for (const auto& [begin, end] : typed.secrets) {
            if (begin < matched)
                hidden.emplace_back(at + begin, at + std::min(end, matched));
        }
    }
}

/// Adds where `folded` holds a secret long enough to be told apart, as a word of its own: not inside a longer word or
/// number ("secret99" in "/srv/secret99.xml", but not "963" in "1963").
void AddWords(std::wstring_view folded, const std::vector<std::wstring>& words, std::vector<Range>& hidden) {
    for (const std::wstring& word : words) {
        for (size_t at = folded.find(word); at != folded.npos; at = folded.find(word, at + 1)) {
            if (!CarriesOn(folded, at) && !CarriesOn(folded, at + word.size()))
                hidden.emplace_back(at, at + word.size());
        }
    }
}

/// The line with each of the ranges, merged where they meet, replaced by "***".
std::wstring Hidden(std::wstring_view line, std::vector<Range> hidden) {
    std::sort(hidden.begin(), hidden.end());
    std::wstring text;
    size_t copied = 0;
    for (size_t i = 0; i < hidden.size(); ++i) {
        const auto [begin, end] = hidden[i];
        if (i == 0 || begin > copied)
            text.append(line.substr(copied, begin - copied)).append(kMask);
        copied = std::max(copied, end);
    }
    return text.append(line.substr(copied));
}

}  // namespace

std::span<const std::wstring_view> SensitiveNames() {
    static constexpr std::wstring_view kNames[] = {
        L"ACCESS_TOKEN",
        L"ACCESS_TOKEN_TTL",
        L"CMD_ACCESS_TOKEN",
        L"VAD_CERT_PASS",
        L"ZQASGNBUG_MAIL_PWD",
        L"ZQASGNBUG_USER_PASSWORD",
        L"ZQCLOUD_AZURE_CLIENT_SECRET",
        L"ZQCLOUD_AZURESQL_PASSWORD",
        L"ZQCLOUD_GOOGLE_IAM_CLIENT_SECRET",
        L"ZQCLOUD_IAM_CLIENT_SECRET",
        L"ZQCLOUD_RDS_PASSWORD",
        L"ZQDBCON_PASSWORD",
        L"ZQEVP_ND_EMAIL_ESMTP_PASSWORD",
        L"ZQEVP_ND_SMS_EMAIL_ESMTP_PASSWORD",
        L"ZQQRV_B2BC_CERT_PRVPWD_PLAINTEXT",
        L"ZQQRV_PROXYHOST_PASSWORD1",
        L"ZQQRV_PROXYHOST_PASSWORD",
        L"ZQSPL_USER_PWD",
        L"ZQSPL_USER_PWD_ENCRYPTED",
        L"ZQSRV_PROXY_PASSWORD",
        L"ZQTFS_ACCOUNT_PASS",
        L"ZQTST_ENV_SSH_PWD",
        L"ZQTST_SVC_ACCOUNT_PASSWORD",
        L"MYSQL_PASSWORD",
        L"Password",
        L"ProxyPassword",
        L"REFRESH_TOKEN",
        L"REFRESH_TOKEN_TTL",
        L"RIUSERPASSWORD",
        L"SERVICESACCOUNTPWD",
        L"SVC_PASSWORD",
        L"UninstallPwd",
        L"wstrPass",
        L"wstrPassMD5",
        L"wstrPassSHA256",
        L"ZQSRV_UNATT_DBMS_PASSWORD",
        L"VANTPL_API_KEY",
        L"ZQCONN_OAUTH2_CLIENT_SECRET_ID",
    };
    return kNames;
}

bool IsSecretName(std::wstring_view name) {
    return !IsAmong(kShellFolders, name) && IsSecretKey(name);
}

std::wstring MaskedValue(std::wstring_view value) {
    return MaskSecretKeys(MaskBareUserPasswords(MaskUrlPasswords(value)));
}

bool HoldsNoSecret(std::wstring_view variable) {
    return IsAmong(kVariablesWithoutSecrets, variable);
}

bool ParameterHoldsNoSecret(std::wstring_view name) {
    return IsAmong(kParametersWithoutSecrets, name);
}

bool ServerSettingHoldsNoSecret(std::wstring_view name, std::wstring_view value, std::wstring_view kind) {
    if (IsAmong(kSettingsWithoutSecrets, name))
        return true;
    if (!kind.empty())
        return IsAmong(kSettingKindsWithoutSecrets, kind);
    // Without a kind, only a value that reads as a number or a truth value tells one, and a name that marks a secret
    // may hold one that reads so: a PIN.
    return !IsSecretName(name) && (IsNumber(value) || IsAmong(kTruthWords, value));
}

std::wstring TracedSettingValue(std::wstring_view name, std::wstring_view value, std::wstring_view kind) {
    if (!ServerSettingHoldsNoSecret(name, value, kind))
        return L"*";
    return L'\'' + MaskedValue(value) + L'\'';
}

std::wstring MaskedEnvironmentEntry(std::wstring_view entry) {
    const size_t equals = std::min(entry.find(L'='), entry.size());
    const std::wstring_view name = entry.substr(0, equals);
    return HoldsNoSecret(name) ? std::wstring(entry) : std::wstring(name) + L"=*";
}

bool HoldsPasswordAfterOption(std::wstring_view argument) {
    return argument.size() > 2 && BeginsWithPasswordOption(argument.data(), true);
}

std::wstring MaskedArgument(std::wstring_view argument) {
    const std::wstring text(argument);
    const size_t start = HoldsPasswordAfterOption(text) ? 2 : SecretOptionValue(text.c_str());
    return start == std::wstring_view::npos ? text : text.substr(0, start).append(kMask);
}

std::vector<size_t> PasswordStarts(std::span<const char* const> arguments,
                                   std::span<const std::wstring_view> optionNames) {
    return PasswordStartsOf(arguments, optionNames);
}

std::vector<size_t> PasswordStarts(std::span<const wchar_t* const> arguments,
                                   std::span<const std::wstring_view> optionNames) {
    return PasswordStartsOf(arguments, optionNames);
}

size_t FirstTypedSecretAt(const char* argument) {
    std::wstring text;
    for (const char* at = argument; *at; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        // A byte of a character beyond ASCII stands for a letter of a word; its place is what counts.
        text += byte < 0x80 ? static_cast<wchar_t>(byte) : L'_';
    }
    const std::wstring masked = MaskedValue(text);
    if (masked == text)
        return std::wstring_view::npos;
    return static_cast<size_t>(std::mismatch(text.begin(), text.end(), masked.begin(), masked.end()).first -
                               text.begin());
}

void HideTypedSecrets(std::wstring_view typed) {
    TypedSecrets& secrets = KeptTypedSecrets();
    const std::wstring masked = MaskedValue(typed);
    TypedValue value{LowerCaseCopy(typed), SecretRanges(typed, masked)};
    if (value.secrets.empty())
        return;
    const std::lock_guard lock(secrets.lock);
    for (const auto& [begin, end] : value.secrets) {
        const std::wstring_view secret = std::wstring_view(value.folded).substr(begin, end - begin);
        secrets.words.emplace_back(secret);
        // A server quotes what it was given in quotes of its own.
        if (secret.size() > 2 && (secret.front() == L'\'' || secret.front() == L'"' || secret.front() == L'{'))
            secrets.words.emplace_back(secret.substr(1, secret.size() - 2));
    }
    std::erase_if(secrets.words, [](const std::wstring& word) { return word.size() < kShortestWord; });
    // The longest first, so that a shorter secret inside a longer one leaves no end of it shown.
    std::sort(secrets.words.begin(), secrets.words.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    secrets.values.push_back(std::move(value));
    secrets.any = true;
}

std::wstring WithoutTypedSecrets(std::wstring_view line) {
    TypedSecrets& secrets = KeptTypedSecrets();
    if (!secrets.any)
        return std::wstring(line);
    const std::wstring folded = LowerCaseCopy(line);
    std::vector<Range> hidden;
    const std::lock_guard lock(secrets.lock);
    for (const TypedValue& typed : secrets.values)
        AddRepeats(folded, typed, hidden);
    AddWords(folded, secrets.words, hidden);
    return Hidden(line, std::move(hidden));
}

}  // namespace ZQSTD

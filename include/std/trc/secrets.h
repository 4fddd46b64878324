#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the tool never writes where others read it (the trace, the log, the console, the process list): the value of an
// environment variable not known to hold no secret, the text of a parameter not known to hold no secret, the value of
// a setting or key whose name marks a secret, the password of a URL, what may be secret in the server, database and
// login typed in, and the password on the command line. Every writer of the environment, of named settings, of values
// and of the command line asks here, so that one rule decides for all of them.
namespace ZQSTD {

/// The product's own list of names whose values are never written, matched exactly. Each of them also marks a secret
/// by IsSecretName's words; the list stays so that none of them depends on the words.
std::span<const std::wstring_view> SensitiveNames();

/// True when a variable, setting or key of this name may hold a secret: the name holds, anywhere and in any case,
/// PASS, PW, SECRET, TOKEN, CRED, PRIVATE, KEY, AUTH, COOKIE, PHRASE, SIGNATURE or CONNECTION_STRING (a connection
/// string may hold a password in any of its forms), or the item marks of a key container ("-PRV-", "-PUB-"), or is
/// SIG (a URL's signature), or one of SensitiveNames. Only the shell's own PWD and OLDPWD, spelt so, stay readable.
/// A harmless name hidden costs nothing; a secret shown cannot be taken back.
bool IsSecretName(std::wstring_view name);

/// A value of our own syntax as it may be written (a setting's text, what the user typed into an option): the password
/// of every URL's user part ("scheme://user:PASSWORD@host", and a word "user:PASSWORD@host" without a scheme, as a
/// proxy or Go's "app:pw@tcp(db)/app" give it) and the value of every "key=value" part whose key IsSecretName (a URL's
/// query, a connection string, libpq's keywords) are replaced by "***"; here PWD is a key like any other, ODBC's
/// password. A URL's password runs to the last '@' before
/// the next "://", so that one holding '@', '/' or a blank is hidden whole. A key may be quoted and have blanks around
/// its '=' ("\"Password\" = x"). Its value may be quoted ('...', "...", {...}); it runs to the next ';', '&' or '#', to
/// the white space before the next "key=", or to the end, so that a blank inside it hides no part of it.
std::wstring MaskedValue(std::wstring_view value);

/// True for an environment variable known to hold no secret, whose value the trace may show: the locale's (LANG,
/// LANGUAGE, LC_*), the paths (PATH, PWD, HOME, TMPDIR, XDG_*_HOME ...), the time zone, the terminal, the shell, the
/// user, the program's own, and the client libraries' variables that are honoured and name no secret (PGTZ,
/// PGSSLMODE, SSL_CERT_FILE, TDSDUMP ...). Matched exactly, case and all. The list is the rule: a variable missing
/// from it is hidden, whatever its value looks like, as no reader of values knows every tool's syntax.
bool HoldsNoSecret(std::wstring_view variable);

/// True for a parameter known to hold no secret, whose text or bytes the params logger may show: what names the
/// server, the database, the login and their kind in the connection data (ZQDBCON_HOST, ZQDBCON_DB, ZQDBCON_LOGIN2,
/// ZQDBCON_PORT ...), the paths and versions of the TLS flags but their keys, and SQL Server's properties of itself
/// (ServerName, Edition, Collation ...). Matched exactly, case and all, as the logger matches names. As for the
/// environment, the list is the rule: a stored setting may hold a secret in any syntax under any name.
bool ParameterHoldsNoSecret(std::wstring_view name);

/// True for a server's setting or variable whose value the trace may show. `kind` is the server's word for the
/// setting's kind where it gives one (PostgreSQL's vartype, MariaDB's VARIABLE_TYPE), else empty. A number, a truth
/// value or a word of a fixed set holds no secret: the value shows where the kind is one of these, and where the
/// server gives no kind, where the value reads as a number or as ON, OFF, YES or NO and IsSecretName leaves the name.
/// A text shows only where its name is on the list of those known to hold no secret: the versions, the encodings and
/// collations, the locale, the date style, the time zones, the search path ... Names match exactly, as the servers
/// spell them. As for parameters, the list is the rule: an administrator may put a password into any other text.
bool ServerSettingHoldsNoSecret(std::wstring_view name, std::wstring_view value, std::wstring_view kind = {});

/// The value of a server's setting as the trace writes it: quoted ('value'), with what MaskedValue hides in it hidden,
/// where ServerSettingHoldsNoSecret; else "*", which no shown value reads as.
std::wstring TracedSettingValue(std::wstring_view name, std::wstring_view value, std::wstring_view kind = {});

/// An environment entry "NAME=value" as it may be written: whole where HoldsNoSecret(NAME), else "NAME=*".
std::wstring MaskedEnvironmentEntry(std::wstring_view entry);

/// True for an argument that begins, in any case, with "-p" or "/p" and goes on: a password typed onto the password
/// option ("-pS3cret", "-p=S3cret", "/pS3cret"). No option of the tool's but "-p" itself begins so.
bool HoldsPasswordAfterOption(std::wstring_view argument);

/// The argument as it may be written: for one that HoldsPasswordAfterOption, its first two characters and "***"; for
/// an option "--name=value" whose name IsSecretName would mask, "--name=***"; any other unchanged.
std::wstring MaskedArgument(std::wstring_view argument);

/// For each argument of a command line (the first is the program's name) of a tool whose options are `optionNames`,
/// where the password in it begins, or npos for an argument that holds none. What is an option is
/// ZQSTD::IsOptionArgument's rule (std/startup/command_line.h), the parser's, and the word after an option is its
/// value. The one rule for what was meant as the password: the word after "-p" (in any case, or "/p") whatever it
/// looks like; what was typed onto "-p", after its first two characters; what was typed onto "/p" ("/pS3cret") where
/// the word is no option's value, after its first two characters, while an option's value that begins so is a path
/// ("-i /proc/self/fd/0", "-o /pub/r.xml"); after any of these, each further word up to the next option, as a password
/// typed without quotes runs on over several words; and, in an option of another tool's form, "--password=S3cret",
/// what follows the '=' where IsSecretName would mask the option's name. Needs nothing that static constructors set
/// up, so that it serves before they run.
std::vector<size_t> PasswordStarts(std::span<const char* const> arguments,
                                   std::span<const std::wstring_view> optionNames);
std::vector<size_t> PasswordStarts(std::span<const wchar_t* const> arguments,
                                   std::span<const std::wstring_view> optionNames);

/// Where the first secret that MaskedValue would hide in `argument` begins, or npos when it hides none: a server, a
/// database or a login typed with a password inside ("postgres://app:S3cret@db", "x password=S3cret"), which the
/// process list shows starred from there on. Reads the bytes as they are (only ASCII counts), so that it serves before
/// the locale is set and before static constructors run.
size_t FirstTypedSecretAt(const char* argument);

/// Keeps the secrets inside a value that the user typed into an option (a server, a database, a login): whatever
/// MaskedValue would hide in it. From then on WithoutTypedSecrets hides them where a line shows them as values. Any
/// thread may call either.
void HideTypedSecrets(std::wstring_view typed);

/// The line with "***" for each secret that HideTypedSecrets keeps, where it stands as a value: where the line repeats
/// the typed text from its beginning into the secret, whole or cut short, in any case, and not running on into a
/// longer word or number ("database \"x;password=***\"", a server's message that folds or cuts the name among them);
/// and, for a secret of three characters or more, where it stands as a word of its own, not inside a longer word or
/// number. Other text stays whole: beside "password=1", "1963" and "127.0.0.1" do. The console, the log and the trace
/// write their lines through it.
std::wstring WithoutTypedSecrets(std::wstring_view line);

}  // namespace ZQSTD

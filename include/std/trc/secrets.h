#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the tool never writes where others read it (the trace, the log, the console, the process list): the value of a
// variable, setting or key whose name marks a secret, the password of a URL, and the password on the command line.
// Every writer of the environment, of named settings, of values and of the command line asks here, so that one rule
// decides for all of them.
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

/// The value as it may be written: the password of every URL's user part ("scheme://user:PASSWORD@host") and the
/// value of every "key=value" part whose key IsSecretName (a URL's query, a connection string, libpq's keywords) are
/// replaced by "***"; here PWD is a key like any other, ODBC's password. A URL's password runs to the last '@' before
/// the next "://", so that one holding '@', '/' or a blank is hidden whole. A key's value may be quoted ('...', "...",
/// {...}); it runs to the next ';', '&' or '#', to the white space before the next "key=", or to the end, so that a
/// blank inside it hides no part of it.
std::wstring MaskedValue(std::wstring_view value);

/// An environment entry "NAME=value" as it may be written: "NAME=*" when the name marks a secret or the variable holds
/// a whole command line (SUDO_COMMAND, SSH_ORIGINAL_COMMAND); else the name and its MaskedValue.
std::wstring MaskedEnvironmentEntry(std::wstring_view entry);

/// True for an argument that begins, in any case, with "-p" or "/p" and goes on: a password typed onto the password
/// option ("-pS3cret", "-p=S3cret", "/pS3cret"). No option of the tool's but "-p" itself begins so; a path that does
/// ("/proc/...") is taken for a password too, as the two cannot be told apart.
bool HoldsPasswordAfterOption(std::wstring_view argument);

/// The argument as it may be written: for one that HoldsPasswordAfterOption, its first two characters and "***"; for
/// an option "--name=value" whose name IsSecretName would mask, "--name=***"; any other unchanged.
std::wstring MaskedArgument(std::wstring_view argument);

/// For each argument of a command line (the first is the program's name), where the password in it begins, or npos
/// for an argument that holds none. The one rule for what was meant as the password: the word after "-p" (in any
/// case, or "/p") whatever it looks like; what was typed onto the option, after its first two characters
/// (HoldsPasswordAfterOption); after either, each further word up to one that begins with '-' or '/', as a password
/// typed without quotes runs on over several words; and, in an option of another tool's form, "--password=S3cret",
/// what follows the '=' where IsSecretName would mask the option's name. Needs nothing that static constructors set up,
/// so that it serves before they run.
std::vector<size_t> PasswordStarts(std::span<const char* const> arguments);
std::vector<size_t> PasswordStarts(std::span<const wchar_t* const> arguments);

}  // namespace ZQSTD

#pragma once

#include <span>
#include <string>
#include <string_view>

// What the tool never writes where others read it (the trace, the log, the console, the process list): the value of a
// variable or setting whose name marks a secret, the password of a URL, and a password typed onto "-p". Every writer
// of the environment, of named settings and of the command line asks here, so that one rule decides for all of them.
namespace ZQSTD {

/// The product's own list of names whose values are never written, matched exactly. Each of them also marks a secret
/// by IsSecretName's words; the list stays so that none of them depends on the words.
std::span<const std::wstring_view> SensitiveNames();

/// True when a variable or setting of this name may hold a secret: the name holds, anywhere and in any case, PASS,
/// PWD, SECRET, TOKEN, CREDENTIAL, PRIVATE, KEY, AUTH or COOKIE, or has PW as a word of its own (split at '_'), or is
/// one of SensitiveNames. Only the shell's own PWD and OLDPWD, spelt so, stay readable. A harmless name hidden costs
/// nothing; a secret shown cannot be taken back.
bool IsSecretName(std::wstring_view name);

/// An environment entry "NAME=value" as it may be written: "NAME=*" when the name marks a secret or the variable holds
/// a whole command line (SUDO_COMMAND, SSH_ORIGINAL_COMMAND); else the entry with the password of every URL's user
/// part ("scheme://user:PASSWORD@host") replaced by "***", wherever the URLs lie in the value and however many it
/// holds. Such a password runs to the last '@' before the next "://", so that one holding '@', '/' or a blank is
/// hidden whole.
std::wstring MaskedEnvironmentEntry(std::wstring_view entry);

/// True for an argument that begins, in any case, with "-p" or "/p" and goes on: a password typed onto the password
/// option ("-pS3cret", "-p=S3cret", "/pS3cret"). No option of the tool's but "-p" itself begins so; a path that does
/// ("/proc/...") is taken for a password too, as the two cannot be told apart.
bool HoldsPasswordAfterOption(std::wstring_view argument);

/// The argument as it may be written: for one that HoldsPasswordAfterOption, its first two characters and "***";
/// any other unchanged.
std::wstring MaskedArgument(std::wstring_view argument);

}  // namespace ZQSTD

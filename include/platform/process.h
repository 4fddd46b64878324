#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system_error.h"

/// Facts about the running process. Narrow texts are in the system code page.
namespace platform {

uint32_t ProcessId();
uint32_t ThreadId();

/// The effective user, and that account's name (empty when it has none).
uint32_t UserId();
std::string UserName();

std::optional<std::string> EnvironmentVariable(const char* name);

/// Removes the variable from the environment of the process, for the libraries that read it later.
void RemoveEnvironmentVariable(const char* name);

/// The names of the variables that RemoveEnvironmentVariable removed, each once, in the order removed.
std::vector<std::string> RemovedEnvironmentVariables();

/// Every "NAME=value" entry, in the environment's own order.
std::vector<std::string> EnvironmentEntries();

/// The full path of the program file; empty when the system cannot tell.
std::string ProgramPath();

std::string CurrentDirectory();
ErrorCode ChangeDirectory(const std::string& path);

/// %ALLUSERSPROFILE%: that variable, else /var/lib.
std::string AllUsersProfile();

/// AllUsersProfile() + "/TalvorenLab": the registry, the data root, the keys and the shared locks lie below it.
std::string ProductFolder();

/// TMPDIR, TMP or TEMP, else the system's folder.
std::string TemporaryDirectory();

struct KernelVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};
KernelVersion GetKernelVersion();

/// Fills `bytes` from the kernel's cryptographic generator.
ErrorCode FillRandom(std::span<std::byte> bytes);

/// Zeroes memory that held a secret, in a way the optimiser cannot drop.
void WipeMemory(void* data, size_t size);

/// Raises SIGTRAP when a handler or a debugger would take it, then ends the process without any clean-up.
[[noreturn]] void TrapAndExit(int exitCode);

}  // namespace platform

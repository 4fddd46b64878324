#pragma once

#include <cstdint>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

/// The values are syslog's priorities.
enum class EventLevel { Critical = 2, Error = 3, Warning = 4, Notice = 5, Information = 6 };

/// Sends "source[pid]: [event id] text" to the system log. Both texts are UTF-8 without control characters.
/// kFileNotFound means that the machine has no system log. Safe in a signal handler.
ErrorCode WriteEvent(std::string_view source, EventLevel level, uint32_t id, std::string_view text);

/// Another socket in place of /dev/log, or that one again (null). The caller keeps the text alive meanwhile.
void SetEventLogSocket(const char* path);

}  // namespace platform

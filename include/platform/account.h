#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Logon {
    /// 0, or the Win32 number of the refusal with the system's text for it.
    uint32_t error = 0;
    std::string errorText;

    /// The user that the logon yielded; empty when it failed or the system does not know that user.
    std::optional<uint32_t> userId;
};

/// Proves `password` for `account` in one attempt, through the PAM service `service`, and checks that the account
/// may be used. Opens no session.
Logon LogOn(const char* service, const std::string& account, const char* password);

}  // namespace platform

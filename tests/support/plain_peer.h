#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

/// A database server of our own on loopback and a free port that offers no TLS and asks for the password in clear
/// (plain_peer.py). It records every byte that it receives, and runs until the object goes. Throws
/// std::runtime_error when it does not start.
class PlainPeer {
public:
    enum class Protocol {
        kMySql,     ///< Switches the login to mysql_clear_password.
        kMySqlOld,  ///< The same, with the greeting of a server before MySQL 5.5.7, which names no plugin.
        kPostgres,  ///< Answers 'N' to TLS and asks for the clear password.
        kTds,       ///< Answers PRELOGIN with ENCRYPT_NOT_SUP.
    };

    /// The 20 bytes of the MySQL greetings' seed, from which the scramble of a password is made.
    static constexpr std::string_view kMySqlSeed = "0123456789abcdefghij";

    explicit PlainPeer(Protocol protocol);

    int Port() const { return m_port; }

    /// Every byte received so far, of all connections, in their order.
    std::string Received() const;

private:
    TempDir m_dir;
    int m_port = 0;
    std::optional<Child> m_process;
};

}  // namespace support

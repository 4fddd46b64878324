#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace platform {

enum class SocketWait { Readable, Writable };

/// Waits until `socket` is readable or writable, or has failed, which the next call on it tells. False when
/// `timeoutMs` passed first.
bool WaitForSocket(int socket, SocketWait wait, int32_t timeoutMs);

/// The sending side of a TCP connection.
class TcpClient {
public:
    /// Tries each address of `host` in turn, for as long as the system waits. `service` is a port or its name.
    /// When the names do not resolve, `resolverError` receives getaddrinfo's code.
    bool Connect(const std::string& host, const std::string& service, int& resolverError);

    /// Sends all of the bytes.
    ErrorCode Send(std::string_view bytes) const;

private:
    Descriptor m_socket;
};

}  // namespace platform

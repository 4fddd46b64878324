#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

namespace platform {

enum class SocketWait { Readable, Writable };

/// Waits until `socket` is readable or writable, or has failed, which the next call on it tells. False when
/// `timeoutMs` passed first.
bool WaitForSocket(int socket, SocketWait wait, int32_t timeoutMs);

/// Whether the far end of the TCP connection `socket` has sent any bytes on it: a server that has begun its side of a
/// handshake, however slowly, rather than one that took the connection and never answered. False for anything that is
/// no TCP connection.
bool HasAnswered(int socket);

/// A socket that the process holds: its descriptor, and the socket's inode, which tells it from a later socket under
/// the same number.
struct HeldSocket {
    int descriptor = -1;
    uint64_t inode = 0;
    bool operator==(const HeldSocket&) const = default;
};

/// The sockets of every kind that the process holds now, whoever opened them. Read from the names of the process's
/// descriptor folder alone, so no descriptor is used: another thread may close or open one meanwhile.
std::vector<HeldSocket> HeldSockets();

/// The far end of a TCP connection: a numeric address, and a port, where 0 is any port.
struct TcpPeer {
    std::string address;
    int port = 0;
    bool operator==(const TcpPeer&) const = default;
};

/// Whether the descriptor of `socket` still holds that socket and it is a TCP socket, of IPv4 or IPv6, connected or
/// connecting to one of `peers` (any peer when `peers` is empty).
bool IsTcpTo(const HeldSocket& socket, const std::vector<TcpPeer>& peers = {});

/// Shuts `socket` down both ways when IsTcpTo(socket, peers): whoever waits on it reads its end, and the other side
/// sees it closed. The descriptor stays open for its owner, who closes it. Any other socket is left alone.
void ShutDownIfTcp(const HeldSocket& socket, const std::vector<TcpPeer>& peers = {});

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

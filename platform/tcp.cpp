#include "platform/tcp.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kSocketLink = "socket:[";

/// The inode of the socket that a link of /proc/self/fd names ("socket:[123]"), or 0 for anything else.
uint64_t SocketInodeOf(std::string_view link) {
    uint64_t inode = 0;
    if (!link.starts_with(kSocketLink) ||
        std::from_chars(link.data() + kSocketLink.size(), link.data() + link.size(), inode).ec != std::errc())
        return 0;
    return inode;
}

/// The text of the link that names what `name`, a descriptor's entry in `folder`, stands for.
std::string_view LinkText(int folder, const char* name, std::span<char> target) {
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    return {target.data(), length > 0 ? static_cast<size_t>(length) : 0};
}

/// The inode of the TCP socket that `descriptor` holds, or 0 when it holds something else. The socket is named by the
/// descriptor's link rather than by fstat, which would touch the descriptor that another thread may be opening or
/// closing meanwhile.
uint64_t TcpSocketInode(int descriptor) {
    char target[64];
    const uint64_t inode =
        SocketInodeOf(LinkText(AT_FDCWD, ("/proc/self/fd/" + std::to_string(descriptor)).c_str(), target));
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    if (inode == 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
        (domain != AF_INET && domain != AF_INET6))
        return 0;
    size = sizeof type;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return 0;
    return inode;
}

/// Whether the TCP socket `descriptor` is connected to one of `peers`, or is still connecting: the kernel tells the
/// far end only once the connection stands.
bool GoesTo(int descriptor, const std::vector<TcpPeer>& peers) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return errno == ENOTCONN;
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    const int port = std::atoi(service);
    return std::any_of(peers.begin(), peers.end(), [&](const TcpPeer& peer) {
        return peer.address == host && (peer.port == 0 || peer.port == port);
    });
}

}  // namespace

std::vector<HeldSocket> HeldSockets() {
    std::vector<HeldSocket> sockets;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc/self/fd"), ::closedir);
    if (!folder)
        return sockets;
    while (const dirent* entry = ::readdir(folder.get())) {
        int descriptor = -1;
        const char* end = entry->d_name + std::strlen(entry->d_name);
        if (std::from_chars(entry->d_name, end, descriptor).ptr != end || descriptor == ::dirfd(folder.get()))
            continue;
        // The link's text names the socket without touching the descriptor, which another thread may be closing.
        char target[64];
        if (const uint64_t inode = SocketInodeOf(LinkText(::dirfd(folder.get()), entry->d_name, target)); inode != 0)
            sockets.push_back({descriptor, inode});
    }
    return sockets;
}

bool IsTcpTo(const HeldSocket& socket, const std::vector<TcpPeer>& peers) {
    return TcpSocketInode(socket.descriptor) == socket.inode && (peers.empty() || GoesTo(socket.descriptor, peers));
}

void ShutDownIfTcp(const HeldSocket& socket, const std::vector<TcpPeer>& peers) {
    if (IsTcpTo(socket, peers))
        ::shutdown(socket.descriptor, SHUT_RDWR);
}

bool TcpClient::Connect(const std::string& host, const std::string& service, int& resolverError) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    resolverError = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &first);
    if (resolverError != 0)
        return false;
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(first, ::freeaddrinfo);

    for (const addrinfo* address = first; address; address = address->ai_next) {
        Descriptor socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (socket && ::connect(socket.Get(), address->ai_addr, address->ai_addrlen) == 0) {
            m_socket = std::move(socket);
            return true;
        }
    }
    return false;
}

bool HasAnswered(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // Kernels before 4.1 do not count the bytes; their shorter answer leaves the count at 0.
    return ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_bytes_received > 0;
}

bool WaitForSocket(int socket, SocketWait wait, int32_t timeoutMs) {
    pollfd watched{
        .fd = socket, .events = static_cast<short>(wait == SocketWait::Readable ? POLLIN : POLLOUT), .revents = 0};
    int ready = 0;
    // A signal that the process takes must not cut the time short or make it longer.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    return ready != 0;
}

ErrorCode TcpClient::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t sent = TEMP_FAILURE_RETRY(::send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent < 0)
            return LastError();
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return kSuccess;
}

}  // namespace platform

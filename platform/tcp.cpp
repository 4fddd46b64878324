#include "platform/tcp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace platform {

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

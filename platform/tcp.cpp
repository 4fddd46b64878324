#include "platform/tcp.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

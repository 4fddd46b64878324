/*
 * Gives tests loopback TCP endpoints that misbehave on purpose: ports that accept nobody, and a
 * server that trickles its answer. SilentListener owns one listening socket and leaves connections
 * in the kernel's queue, SilentListeners puts several of them on consecutive addresses with one
 * port, and DrippingPeer accepts from such a listener in a thread of its own. That thread runs
 * until the destructor closes the write end of a pipe.
 */
#include "tests/support/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Binding to port 0 makes the kernel choose a port, and getsockname then writes that choice into
// `address`. The probe never listens and is closed before the return, so the number is not
// reserved for the caller.
int FreePort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);

    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = bind(probe, generic, size) == 0 && getsockname(probe, generic, &size) == 0;
    close(probe);
    if (!bound)
        throw std::runtime_error("no free loopback port");
    return ntohs(address.sin_port);
}

SilentListener::SilentListener(const std::string& address, int port)
    : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof bound;
    auto* generic = reinterpret_cast<sockaddr*>(&bound);
    const int on = 1;
    // The order of the chain matters: the address must be parsed and SO_REUSEADDR set before bind,
    // and getsockname can name a port chosen for 0 only after it.
    if (m_socket < 0 || inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || bind(m_socket, generic, size) != 0 ||
        listen(m_socket, SOMAXCONN) != 0 || getsockname(m_socket, generic, &size) != 0) {
        // A constructor that throws gets no destructor call, so the socket has to be closed here.
        if (m_socket >= 0)
            close(m_socket);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    }
    m_port = ntohs(bound.sin_port);
}

SilentListener::~SilentListener() {
    close(m_socket);
}

SilentListeners::SilentListeners(size_t count, const std::string& first, int port) : m_port(port) {
    in_addr address{};
    if (inet_pton(AF_INET, first.c_str(), &address) != 1)
        throw std::runtime_error("not an IPv4 address: " + first);
    for (size_t each = 0; each < count; ++each) {
        char text[INET_ADDRSTRLEN] = {};
        const in_addr next{htonl(ntohl(address.s_addr) + static_cast<uint32_t>(each))};
        m_addresses.emplace_back(inet_ntop(AF_INET, &next, text, sizeof text));
        m_listeners.push_back(std::make_unique<SilentListener>(m_addresses.back(), m_port));
        // With port 0 the first listener gets a free port, and the later ones must then bind that
        // same number on their own addresses.
        m_port = m_listeners.back()->Port();
    }
}

bool SilentListener::WasReached() const {
    // A connection that the kernel has completed waits to be accepted, and makes the socket readable.
    pollfd waiting{.fd = m_socket, .events = POLLIN, .revents = 0};
    return poll(&waiting, 1, 0) > 0;
}

int SilentListener::AcceptWaiting() {
    int accepted = 0;
    // The listening socket blocks: only a connection that waits is accepted.
    for (; WasReached(); ++accepted)
        close(accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC));
    return accepted;
}

DrippingPeer::DrippingPeer(std::string answer, int intervalMs) : m_answer(std::move(answer)), m_intervalMs(intervalMs) {
    if (pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    m_server = std::thread([this] { Serve(); });
}

DrippingPeer::~DrippingPeer() {
    // Closing the write end wakes the thread's poll with a hang-up. The read end may be closed
    // only after the join, because the thread polls it until then.
    close(m_stop[1]);
    m_server.join();
    close(m_stop[0]);
}

void DrippingPeer::Serve() {
    struct Client {
        int socket;
        size_t sent;
    };
    std::vector<Client> clients;
    for (;;) {
        pollfd watched[] = {{.fd = m_stop[0], .events = POLLIN, .revents = 0},
                            {.fd = m_listener.Socket(), .events = POLLIN, .revents = 0}};
        poll(watched, 2, m_intervalMs);
        // Tests for any event, since a closed pipe reports POLLHUP and not POLLIN.
        if (watched[0].revents != 0)
            break;
        if (watched[1].revents != 0) {
            if (const int client = accept4(m_listener.Socket(), nullptr, nullptr, SOCK_CLOEXEC); client >= 0)
                clients.push_back({client, 0});
        }
        for (Client& client : clients) {
            // For the answer "ab", a client gets 'a', then 'b', then a zero in each later round.
            const char next = client.sent < m_answer.size() ? m_answer[client.sent] : '\0';
            // MSG_NOSIGNAL turns a write to a client that has gone into an error, where SIGPIPE
            // would end the test program.
            if (send(client.socket, &next, 1, MSG_NOSIGNAL) == 1)
                ++client.sent;
        }
    }
    for (const Client& client : clients)
        close(client.socket);
}

}  // namespace support

/*
 * Accepts connections on a loopback address and relays each to a server port. The constructor
 * starts one acceptor thread, which starts a thread per client; that one opens the server side,
 * runs the given Pass and closes both sockets. The stop pipe ties them together: nothing is
 * written to it, so its read end reports an event only once the destructor closes the write end.
 */
#include "tests/support/loopback_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace support {
namespace {

sockaddr_in Loopback(int port, const char* text = "127.0.0.1") {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

}  // namespace

LoopbackProxy::LoopbackProxy(int serverPort, Pass pass, const std::string& listenAddress, int listenPort,
                             std::string from)
    : m_serverPort(serverPort), m_pass(std::move(pass)), m_from(std::move(from)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(listenPort, listenAddress.c_str());
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    // The pipe comes last, so on a failure the listener is the only descriptor left to close.
    // getsockname overwrites address with the bound one, which is how a listenPort of 0 turns into
    // the real port below.
    if (m_listener < 0 || bind(m_listener, generic, size) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, generic, &size) != 0 || pipe2(m_stop, O_CLOEXEC) != 0) {
        if (m_listener >= 0)
            close(m_listener);
        throw std::runtime_error("The proxy cannot listen");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

LoopbackProxy::~LoopbackProxy() {
    // The order matters: the hang-up ends the polls, the acceptor is joined first because it alone
    // adds to m_passages, and the polled descriptors are closed only after the threads are gone.
    close(m_stop[1]);
    m_acceptor.join();
    for (std::thread& passage : m_passages)
        passage.join();
    close(m_stop[0]);
    close(m_listener);
}

void LoopbackProxy::Accept() {
    for (;;) {
        pollfd waits[] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 || waits[1].revents != 0)
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_connections;
        m_passages.emplace_back([this, client] { Connect(client); });
    }
}

void LoopbackProxy::PassThrough(int client, int server, int stop) {
    char buffer[16384];
    for (;;) {
        pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(waits, 3, -1) < 0 || waits[2].revents != 0)
            return;
        // The first of each pair is an index into waits, the second the socket to write to: what
        // arrives at waits[0], the client, goes to the server.
        for (const auto& [from, to] : {std::pair{0, server}, std::pair{1, client}}) {
            if (waits[from].revents == 0)
                continue;
            const ssize_t got = read(waits[from].fd, buffer, sizeof buffer);
            if (got <= 0 || write(to, buffer, static_cast<size_t>(got)) != got)
                return;
        }
    }
}

void LoopbackProxy::Connect(int client) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose the source port, so only the address is fixed.
    const sockaddr_in source = Loopback(0, m_from.c_str());
    const sockaddr_in address = Loopback(m_serverPort);
    if (server >= 0 && bind(server, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        m_pass(client, server, m_stop[0]);
    close(client);
    if (server >= 0)
        close(server);
}

}  // namespace support

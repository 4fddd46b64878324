#include "tests/support/slow_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace support {

DrippingProxy::DrippingProxy(int serverPort, int intervalMs)
    : m_intervalMs(intervalMs),
      m_proxy(serverPort, [this](int client, int server, int stop) { Pass(client, server, stop); }) {}

void DrippingProxy::Pass(int client, int server, int stop) {
    std::string held;  // What the server said and the client has not had yet.
    char buffer[4096];
    for (bool open = true; open;) {
        pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(waits, 3, held.empty() ? -1 : m_intervalMs) < 0 || waits[2].revents != 0)
            break;
        if (waits[0].revents != 0) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            open = got > 0 && write(server, buffer, static_cast<size_t>(got)) == got;
            m_clientReads += got > 0 ? 1 : 0;
        }
        if (open && waits[1].revents != 0) {
            const ssize_t got = read(server, buffer, sizeof buffer);
            open = got > 0;
            held.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        }
        if (open && !held.empty() && waits[0].revents == 0 && waits[1].revents == 0) {
            open = send(client, held.data(), 1, MSG_NOSIGNAL) == 1;
            held.erase(0, 1);
        }
    }
}

SilentNameServer::SilentNameServer() {
    // An address of its own, so that servers of tests that run side by side do not meet on port 53.
    std::random_device random;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool bound = false;
    for (int attempt = 0; attempt < 10 && m_socket >= 0 && !bound; ++attempt) {
        const unsigned pick = random();
        m_address = "127.53." + std::to_string(1 + pick % 254) + "." + std::to_string(1 + (pick >> 8) % 254);
        bound = inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) == 1 &&
                bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (!bound || pipe2(m_stop, O_CLOEXEC) != 0) {
        if (m_socket >= 0)
            close(m_socket);
        throw std::runtime_error("The name server cannot listen on " + m_address + ":53");
    }
    m_server = std::thread([this] { Serve(); });
    // Until a datagram of its own has come through: the first ones sent just after the bind were seen to get lost.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool heard = false;
    for (int attempt = 0; attempt < 100 && !heard; ++attempt) {
        sendto(probe, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        for (int wait = 0; wait < 10 && !heard; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            heard = m_questions > 0;
        }
    }
    close(probe);
    // Probes that were late still count; the count starts after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_questions = 0;
    if (!heard) {
        close(m_stop[1]);
        m_server.join();
        close(m_stop[0]);
        close(m_socket);
        throw std::runtime_error("The name server on " + m_address + ":53 hears nothing");
    }
}

SilentNameServer::~SilentNameServer() {
    close(m_stop[1]);
    m_server.join();
    close(m_stop[0]);
    close(m_socket);
}

void SilentNameServer::Serve() {
    for (;;) {
        pollfd waits[] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 || waits[1].revents != 0)
            return;
        char question[512];
        if (recv(m_socket, question, sizeof question, 0) > 0)
            ++m_questions;
    }
}

void SilentNameServer::UseInThisProcess(const std::string& options) const {
    char path[] = "/tmp/silent-resolv-XXXXXX";
    const int file = mkstemp(path);
    const std::string text = "nameserver " + m_address + "\n" + (options.empty() ? "" : "options " + options + "\n");
    const bool written = file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0)
        close(file);
    const bool mounted = written && unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // The mount holds the file; the name is not needed any more.
    unlink(path);
    if (!mounted)
        throw std::runtime_error("Cannot put a resolv.conf of its own in place");
}

}  // namespace support

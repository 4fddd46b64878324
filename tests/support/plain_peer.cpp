/*
 * Runs the Python peer as a child process that reports through two files in a temporary folder:
 * its port and the bytes it received.
 */
#include "tests/support/plain_peer.h"

#include <stdexcept>

namespace support {

PlainPeer::PlainPeer(Protocol protocol) {
    // Indexed by the value of Protocol, so both must keep the same order.
    constexpr const char* kNames[] = {"mysql", "mysql-old", "postgres", "tds"};
    const std::string name = kNames[static_cast<int>(protocol)];
    const std::string port = m_dir.Path("port");
    const std::string received = m_dir.Path("received");
    m_process.emplace([name, port, received] {
        Exec({.argv = {"python3", DBEXEC_PLAIN_PEER, name, port, received}});
        return 1;
    });
    // Also stops waiting when the child exits early.
    if (!WaitUntil([&] { return Exists(port) || !m_process->IsRunning(); }, 30'000) || !Exists(port))
        throw std::runtime_error("The plain peer did not start");
    m_port = std::stoi(ReadFile(port));
}

std::string PlainPeer::Received() const {
    return ReadFile(m_dir.Path("received"));
}

}  // namespace support

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// A loopback TCP port that nobody listens on. Another process may still take it first, so a server that fails to
/// start should try again with another.
int FreePort();

/// A TCP socket on a loopback address that listens and never accepts: the kernel completes a client's connect, and
/// the client then waits for an answer that never comes. It stops listening when the object goes. Throws
/// std::runtime_error when it cannot listen.
class SilentListener {
public:
    /// On `address` ("127.0.0.2" names another address of the same loopback) and `port`, or a free one for 0.
    explicit SilentListener(const std::string& address = "127.0.0.1", int port = 0);
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener();

    int Port() const { return m_port; }

    /// Whether a client has connected since the listener began, and not yet been accepted.
    bool WasReached() const;

    /// Accepts and closes the connections that wait to be accepted, also those that their clients have closed since:
    /// how many clients have connected since the listener began or the last call.
    int AcceptWaiting();

    /// The socket, for a server that accepts on it after all.
    int Socket() const { return m_socket; }

private:
    int m_socket = -1;
    int m_port = 0;
};

/// `count` SilentListeners on `first` ("127.0.0.2") and the addresses after it, on `port` or one free port: a name's
/// addresses that each take the connection and never answer.
class SilentListeners {
public:
    explicit SilentListeners(size_t count, const std::string& first = "127.0.0.2", int port = 0);

    int Port() const { return m_port; }
    const std::vector<std::string>& Addresses() const { return m_addresses; }

private:
    int m_port;
    std::vector<std::string> m_addresses;
    std::vector<std::unique_ptr<SilentListener>> m_listeners;
};

/// A TCP server on 127.0.0.1 and a free port that answers each connection a byte at a time, one every `intervalMs`:
/// the bytes of `answer`, then zeros. A client that waits for a whole answer never has one, and never waits long for
/// the next byte. It runs until the object goes, and then closes every connection. Throws std::runtime_error when it
/// cannot listen.
class DrippingPeer {
public:
    DrippingPeer(std::string answer, int intervalMs);
    DrippingPeer(const DrippingPeer&) = delete;
    DrippingPeer& operator=(const DrippingPeer&) = delete;
    ~DrippingPeer();

    int Port() const { return m_listener.Port(); }

private:
    void Serve();

    SilentListener m_listener;
    std::string m_answer;
    int m_intervalMs;
    int m_stop[2] = {-1, -1};  ///< A pipe whose write end ends the serving thread.
    std::thread m_server;
};

}  // namespace support

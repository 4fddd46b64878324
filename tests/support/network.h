#pragma once

#include <string>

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

    /// Whether a client has connected since the listener began.
    bool WasReached() const;

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace support

#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// A TCP proxy on `address` (127.0.0.1, or another address of the loopback) and `port` (0: a free one) to a server on
/// 127.0.0.1, which sees the proxy's connections come from `from`. Each connection that it accepts is connected
/// to the server and handed, on a thread of its own, to `pass` with both sockets and a descriptor that becomes
/// readable when the proxy goes, which `pass` must watch; both sockets are closed once `pass` returns. It runs until
/// the object goes. Throws std::runtime_error when it cannot listen.
class LoopbackProxy {
public:
    using Pass = std::function<void(int client, int server, int stop)>;

    LoopbackProxy(int serverPort, Pass pass, const std::string& address = "127.0.0.1", int port = 0,
                  std::string from = "127.0.0.1");
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    ~LoopbackProxy();

    /// A Pass that passes both ways until either side ends, and then ends the other in order, as a proxy that the
    /// network does not fail.
    static void PassThrough(int client, int server, int stop);

    int Port() const { return m_port; }

    /// The connections accepted so far.
    int Connections() const { return m_connections; }

private:
    void Accept();
    void Connect(int client);

    int m_serverPort;
    Pass m_pass;
    std::string m_from;
    int m_listener = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};  ///< A pipe whose write end wakes and ends every thread.
    std::atomic<int> m_connections = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_passages;
};

}  // namespace support

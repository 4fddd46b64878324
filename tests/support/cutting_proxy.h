#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// Where a CuttingProxy cuts a connection: before it passes on the first bytes of either side that hold the text
/// given for that side, once the client has sent `after`. An empty text never cuts.
struct CutWhen {
    std::string after = {};
    std::string clientSends = {};
    std::string serverSends = {};
};

/// A TCP proxy on loopback and a free port to a server on 127.0.0.1, which passes every connection through until
/// it cuts it, both ways at once, at the moment given. Each connection is watched on its own; the proxy cuts every
/// one that comes to that moment. It runs until the object goes. Throws std::runtime_error when it cannot listen.
class CuttingProxy {
public:
    CuttingProxy(int serverPort, CutWhen when);
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;
    ~CuttingProxy();

    int Port() const { return m_port; }

    /// The connections cut so far.
    int Cuts() const { return m_cuts; }

private:
    void Accept();
    void Pass(int client);

    int m_serverPort;
    CutWhen m_when;
    int m_listener = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};  ///< A pipe whose write end wakes and ends every thread.
    std::atomic<int> m_cuts = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

}  // namespace support

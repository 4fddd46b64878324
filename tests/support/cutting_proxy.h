#pragma once

#include <atomic>
#include <string>

#include "tests/support/loopback_proxy.h"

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
    /// On `address` and `port` as LoopbackProxy has them.
    CuttingProxy(int serverPort, CutWhen when, const std::string& address = "127.0.0.1", int port = 0);

    int Port() const { return m_proxy.Port(); }

    /// The connections cut so far.
    int Cuts() const { return m_cuts; }

private:
    void Pass(int client, int server, int stop);

    CutWhen m_when;
    std::atomic<int> m_cuts = 0;
    LoopbackProxy m_proxy;  ///< Last: its threads use the members above until it goes.
};

}  // namespace support

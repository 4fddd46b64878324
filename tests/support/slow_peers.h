#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_proxy.h"

namespace support {

/// A TCP proxy on 127.0.0.1 and a free port to a server on 127.0.0.1 that passes what the client sends at once and
/// what the server answers a byte every `intervalMs`: a server that answers, too slowly for any deadline. It runs
/// until the object goes. Throws std::runtime_error when it cannot listen.
class DrippingProxy {
public:
    DrippingProxy(int serverPort, int intervalMs);

    int Port() const { return m_proxy.Port(); }

    /// The connections accepted so far.
    int Connections() const { return m_proxy.Connections(); }

    /// The reads of what clients sent, over all connections: how often a client has spoken.
    int ClientReads() const { return m_clientReads; }

private:
    void Pass(int client, int server, int stop);

    int m_intervalMs;
    std::atomic<int> m_clientReads = 0;
    LoopbackProxy m_proxy;  ///< Last: its threads use the members above until it goes.
};

/// A name server on UDP port 53 of a loopback address of its own (127.53.x.y), which reads every question and never
/// answers. UseInThisProcess makes it the only name server of a process, in a mount namespace of its own, so that
/// nothing outside the process sees it. Throws std::runtime_error when it cannot listen.
class SilentNameServer {
public:
    SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    ~SilentNameServer();

    const std::string& Address() const { return m_address; }

    /// The questions read so far, from any process.
    int Questions() const { return m_questions; }

    /// For the body of a Child, as root: a mount namespace of the process's own, where /etc/resolv.conf names this
    /// server alone with `options` ("timeout:10 attempts:3"; empty keeps the resolver's defaults). Throws
    /// std::runtime_error when the namespace or the mount fails.
    void UseInThisProcess(const std::string& options) const;

private:
    void Serve();

    std::string m_address;
    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_questions = 0;
    std::thread m_server;
};

}  // namespace support

#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback_proxy.h"

namespace support {

/// A TCP proxy on `address` (127.0.0.1, or another address of the loopback) and `port` (0: a free one) to a server on
/// 127.0.0.1 that passes what the client sends at once and the first `dripped` bytes of what the server answers on
/// each connection a byte every `intervalMs`, the rest at once: a server that answers, too slowly for any deadline,
/// or one whose login alone is slow. It runs until the object goes. Throws std::runtime_error when it cannot listen.
class DrippingProxy {
public:
    DrippingProxy(int serverPort, int intervalMs, const std::string& address = "127.0.0.1", int port = 0,
                  size_t dripped = SIZE_MAX);

    int Port() const { return m_proxy.Port(); }

    /// The connections accepted so far.
    int Connections() const { return m_proxy.Connections(); }

    /// The reads of what clients sent, over all connections: how often a client has spoken. A Child forked after
    /// the proxy was made sees them too.
    int ClientReads() const { return *m_clientReads; }

private:
    struct Unmap {
        void operator()(std::atomic<int>* counter) const;
    };

    void Pass(int client, int server, int stop);

    int m_intervalMs;
    size_t m_dripped;
    std::unique_ptr<std::atomic<int>, Unmap> m_clientReads;  ///< In memory that forked Children share.
    LoopbackProxy m_proxy;                                   ///< Last: its threads use the members above until it goes.
};

/// What a NameServer answers to each question, whatever the name.
struct NameAnswers {
    /// IPv4 addresses (loopback ones) for a question of type A, in this order; other types get none. Empty: the
    /// server reads every question and never answers, unless `noSuchName`.
    std::vector<std::string> addresses;
    bool noSuchName = false;  ///< Answers that the name does not exist.
    int delayMs = 0;          ///< Each answer goes this long after its question, on the real clock.
    bool once = false;        ///< Answers the first question of each type, and none after: a server that falls silent.
};

/// A name server on UDP port 53 of a loopback address of its own (127.53.x.y) that answers as `answers` say, by
/// default never. UseInThisProcess makes it the only name server of a process, in a mount namespace of its own, so
/// that nothing outside the process sees it. Throws std::runtime_error when it cannot listen.
class NameServer {
public:
    explicit NameServer(NameAnswers answers = {});
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;
    ~NameServer();

    const std::string& Address() const { return m_address; }

    /// The questions read so far, from any process.
    int Questions() const { return m_questions; }

    /// The questions read so far about `name` ("db.example.com"), of any type: a look-up asks for A and AAAA.
    int QuestionsFor(const std::string& name) const;

    /// For the body of a Child, as root: a mount namespace of the process's own, where /etc/resolv.conf names this
    /// server alone with `options` ("timeout:10 attempts:3"; empty keeps the resolver's defaults). Throws
    /// std::runtime_error when the namespace or the mount fails.
    void UseInThisProcess(const std::string& options) const;

private:
    struct Reply {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        sockaddr_storage to;
        socklen_t toLength;
    };

    void Serve();
    /// The answer to `question`, none where the server stays silent.
    std::optional<std::string> Answer(std::string_view question);

    const NameAnswers m_answers;
    std::string m_address;
    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_questions = 0;
    mutable std::mutex m_lock;
    std::map<std::string, int> m_questionsByName;  ///< Under m_lock.
    std::set<int> m_typesAnswered;                 ///< Only the server's thread.
    std::thread m_server;                          ///< Last: it uses the members above until it goes.
};

/// The server that never answers.
using SilentNameServer = NameServer;

}  // namespace support

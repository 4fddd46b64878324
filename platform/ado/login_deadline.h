#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tcp.h"

namespace platform::ado {

/// Ends a login that the client library has not ended by itself when its time-out has passed. FreeTDS's login
/// time-out counts each wait for an answer afresh, so a peer that answers a byte at a time holds a login for as long
/// as it likes. At the deadline a watching thread shuts down the TCP sockets to the login's server that the process
/// has opened since the object was made, which ends the library's reads and so its login. Sockets that were open
/// before, and new ones to any other peer, are left alone. The deadline is the end of the address's turn, unless the
/// server has answered on one of those sockets by then (platform::HasAnswered): it is slow, not silent, and keeps
/// the time that is left of the login's.
///
/// Until the deadline it only reads the names of the process's descriptors, so other threads may open and close theirs.
/// REQUIRES: no other thread opens a TCP socket to the same server meanwhile, as it would count as this login's. The
/// layer's connect lock keeps its own connects apart.
class LoginDeadline {
public:
    /// Watches for `turn` from now, or for `left` once the server has answered by then; a `turn` of zero or less is
    /// no limit. `server` names the addresses that the login may reach; empty is any.
    LoginDeadline(std::chrono::milliseconds turn, std::chrono::milliseconds left, std::vector<TcpPeer> server);
    LoginDeadline(const LoginDeadline&) = delete;
    LoginDeadline& operator=(const LoginDeadline&) = delete;

    /// Stops watching, if End has not.
    ~LoginDeadline();

    /// Stops watching and waits for the watching thread, then tells whether the deadline came first: the login was
    /// ended from outside the library, whatever the library made of it. A login that ended just as the deadline came
    /// may have had its socket shut down, so only this answer, taken once nothing watches any more, decides.
    bool End();

private:
    /// Waits until `deadline`; false when the watch ended first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);
    void Watch(std::chrono::steady_clock::time_point turnEnd, std::chrono::steady_clock::time_point end);
    /// The sockets that the process has opened since the watch began, to the login's server.
    std::vector<HeldSocket> LoginSockets() const;

    const std::vector<HeldSocket> m_before;
    const std::vector<TcpPeer> m_server;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::atomic<bool> m_passed = false;
    std::thread m_watcher;  ///< Last, as it reads the members above.
};

}  // namespace platform::ado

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
/// as it likes. At the deadline a watching thread shuts down the TCP sockets that the process has opened since the
/// object was made, which ends the library's reads and so its login.
///
/// Until the deadline it only reads the names of the process's descriptors, so other threads may open and close theirs.
/// REQUIRES: no other thread opens a TCP socket meanwhile, as it would count as this login's. The layer's connect
/// lock keeps its own connects apart; the tool opens no other socket while it connects.
class LoginDeadline {
public:
    /// Watches for `seconds` from now; 0 or less is no limit.
    explicit LoginDeadline(int32_t seconds);
    LoginDeadline(const LoginDeadline&) = delete;
    LoginDeadline& operator=(const LoginDeadline&) = delete;

    /// Stops watching, and waits for the watching thread.
    ~LoginDeadline();

    /// Whether the deadline came before the object went: the login was ended from outside the library, whatever
    /// the library made of it.
    bool Passed() const { return m_passed; }

private:
    void Watch(std::chrono::steady_clock::time_point deadline);

    const std::vector<HeldSocket> m_before;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::atomic<bool> m_passed = false;
    std::thread m_watcher;  ///< Last, as it reads the members above.
};

}  // namespace platform::ado

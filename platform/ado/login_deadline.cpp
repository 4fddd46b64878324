/*
 * Waits on a second thread for a login's time to run out and then shuts down the login's sockets.
 * End sets m_ended under m_lock and wakes the thread, which stops at its next check. End reads
 * m_passed only after the join, so its answer is final.
 */
#include "platform/ado/login_deadline.h"

#include <algorithm>

namespace platform::ado {

LoginDeadline::LoginDeadline(std::chrono::milliseconds turn, std::chrono::milliseconds left,
                             std::vector<TcpPeer> server)
    : m_before(HeldSockets()), m_server(std::move(server)) {
    if (turn.count() > 0) {
        const auto now = std::chrono::steady_clock::now();
        // The later limit never falls before the turn's end: a turn of 5 s with 3 s left gives no
        // extension.
        m_watcher =
            std::thread([this, turnEnd = now + turn, end = now + std::max(turn, left)] { Watch(turnEnd, end); });
    }
}

LoginDeadline::~LoginDeadline() {
    End();
}

bool LoginDeadline::End() {
    {
        const std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_wake.notify_one();
    if (m_watcher.joinable())
        m_watcher.join();
    return m_passed;
}

bool LoginDeadline::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    // The predicate is tested before sleeping, so an End that came earlier is not missed.
    return !m_wake.wait_until(lock, deadline, [this] { return m_ended; });
}

std::vector<HeldSocket> LoginDeadline::LoginSockets() const {
    std::vector<HeldSocket> sockets;
    for (const HeldSocket& socket : HeldSockets()) {
        if (std::find(m_before.begin(), m_before.end(), socket) == m_before.end() && IsTcpTo(socket, m_server))
            sockets.push_back(socket);
    }
    return sockets;
}

void LoginDeadline::Watch(std::chrono::steady_clock::time_point turnEnd, std::chrono::steady_clock::time_point end) {
    if (!WaitUntil(turnEnd))
        return;
    std::vector<HeldSocket> sockets = LoginSockets();
    const bool answered = std::any_of(sockets.begin(), sockets.end(),
                                      [](const HeldSocket& socket) { return HasAnswered(socket.descriptor); });
    if (answered && end > turnEnd) {
        if (!WaitUntil(end))
            return;
        // Listed afresh, as sockets may have been opened or closed during the second wait.
        sockets = LoginSockets();
    }
    m_passed = true;
    for (const HeldSocket& socket : sockets)
        ShutDownIfTcp(socket, m_server);
}

}  // namespace platform::ado

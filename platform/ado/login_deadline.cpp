#include "platform/ado/login_deadline.h"

#include <algorithm>

namespace platform::ado {

LoginDeadline::LoginDeadline(std::chrono::milliseconds timeout, std::vector<TcpPeer> server)
    : m_before(HeldSockets()), m_server(std::move(server)) {
    if (timeout.count() > 0)
        m_watcher = std::thread([this, deadline = std::chrono::steady_clock::now() + timeout] { Watch(deadline); });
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

void LoginDeadline::Watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    if (m_wake.wait_until(lock, deadline, [this] { return m_ended; }))
        return;
    m_passed = true;
    for (const HeldSocket& socket : HeldSockets()) {
        if (std::find(m_before.begin(), m_before.end(), socket) == m_before.end())
            ShutDownIfTcp(socket, m_server);
    }
}

}  // namespace platform::ado

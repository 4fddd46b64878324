#include "platform/ado/login_deadline.h"

#include <algorithm>

namespace platform::ado {

LoginDeadline::LoginDeadline(int32_t seconds) : m_before(HeldSockets()) {
    if (seconds > 0)
        m_watcher = std::thread(
            [this, deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds)] { Watch(deadline); });
}

LoginDeadline::~LoginDeadline() {
    {
        const std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_wake.notify_one();
    if (m_watcher.joinable())
        m_watcher.join();
}

void LoginDeadline::Watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    if (m_wake.wait_until(lock, deadline, [this] { return m_ended; }))
        return;
    m_passed = true;
    for (const HeldSocket& socket : HeldSockets()) {
        if (std::find(m_before.begin(), m_before.end(), socket) == m_before.end())
            ShutDownIfTcp(socket);
    }
}

}  // namespace platform::ado

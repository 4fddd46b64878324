#include "tests/support/system_log.h"

#include <sys/un.h>

#include <system_error>

#include "platform/event_log.h"

namespace support {

SystemLog::SystemLog(int socketType)
    : m_socketType(socketType), m_socket(::socket(AF_UNIX, socketType | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    m_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (socketType == SOCK_STREAM && ::listen(m_socket.Get(), SOMAXCONN) != 0))
        throw std::system_error(errno, std::generic_category(), m_path);
    platform::SetEventLogSocket(m_path.c_str());
}

SystemLog::~SystemLog() {
    platform::SetEventLogSocket(nullptr);
}

std::vector<std::string> SystemLog::Take() const {
    std::vector<std::string> records;
    for (std::string buffer(1 << 17, '\0');;) {
        const platform::Descriptor client(m_socketType == SOCK_STREAM ? ::accept(m_socket.Get(), nullptr, nullptr)
                                                                      : -1);
        const ssize_t size = ::recv((client ? client : m_socket).Get(), buffer.data(), buffer.size(), 0);
        if (size <= 0)
            return records;
        records.emplace_back(buffer, 0, static_cast<size_t>(size));
    }
}

}  // namespace support

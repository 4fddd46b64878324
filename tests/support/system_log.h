#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "tests/support/files.h"

namespace support {

/// A socket that takes this process's events in place of the machine's system log, for a scope.
class SystemLog {
public:
    explicit SystemLog(int socketType = SOCK_DGRAM);
    ~SystemLog();

    /// For platform::SetEventLogSocket in another process.
    const std::string& Path() const { return m_path; }

    /// The records that have come since the last call.
    std::vector<std::string> Take() const;

private:
    TempDir m_dir;
    std::string m_path = m_dir.Path("log");
    int m_socketType;
    platform::Descriptor m_socket;
};

}  // namespace support

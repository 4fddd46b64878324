#include "platform/unfinished_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ending_slot.h"

namespace platform {
namespace {

/// The log fills the bytes while they are taken back; the ending path that claims them writes them, after which the
/// line stays in the file and the slot closed, as the process is ending.
struct UnfinishedLineSlot {
    EndingSlot slot;
    int fd = -1;
    size_t size = 0;
    char bytes[kUnfinishedLineCapacity] = {};
};

UnfinishedLineSlot g_line;

}  // namespace

bool HoldUnfinishedLine(int fd, std::string_view bytes) {
    // False once an ending path has written the line: the process is ending, and never needs this thread to go on.
    if (!g_line.slot.Disarm())
        return false;
    if (bytes.empty())
        return true;
    g_line.fd = fd;
    // Ended with a line break, so that the next line in the file, another run's, begins on a line of its own.
    const size_t kept = std::min(bytes.size(), sizeof g_line.bytes - 1);
    std::memcpy(g_line.bytes, bytes.data(), kept);
    g_line.bytes[kept] = '\n';
    g_line.size = kept + 1;
    g_line.slot.Arm();
    return true;
}

void WriteUnfinishedLine() noexcept {
    if (!g_line.slot.Claim())
        return;
    const int saved = errno;
    for (size_t done = 0; done < g_line.size;) {
        const ssize_t written = ::write(g_line.fd, g_line.bytes + done, g_line.size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    errno = saved;
    g_line.slot.Finish();
}

}  // namespace platform

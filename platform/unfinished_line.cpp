#include "platform/unfinished_line.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

/// Who may touch the bytes. The log fills them while the slot is Empty, which no ending path reads; an ending path
/// takes a Held line (Taken) and writes it (Written), after which the line stays in the file and the slot closed.
enum class LineState { Empty, Held, Taken, Written };

struct UnfinishedLineSlot {
    std::atomic<LineState> state{LineState::Empty};
    int fd = -1;
    size_t size = 0;
    char bytes[kUnfinishedLineCapacity] = {};
};

static_assert(std::atomic<LineState>::is_always_lock_free, "the line is taken in signal handlers");

UnfinishedLineSlot g_line;

/// Takes the line back from the ending paths, so that the bytes may change. False once one of them has taken it,
/// after it has written it: a thread that ends the process is writing it now, and never needs this one to go on.
bool TakeBack() {
    for (LineState seen = g_line.state.load();;) {
        if (seen == LineState::Written)
            return false;
        if (seen == LineState::Taken) {
            ::sched_yield();
            seen = g_line.state.load();
            continue;
        }
        if (seen == LineState::Empty || g_line.state.compare_exchange_weak(seen, LineState::Empty))
            return true;
    }
}

}  // namespace

bool HoldUnfinishedLine(int fd, std::string_view bytes) {
    if (!TakeBack())
        return false;
    if (bytes.empty())
        return true;
    g_line.fd = fd;
    // Ended with a line break, so that the next line in the file, another run's, begins on a line of its own.
    const size_t kept = std::min(bytes.size(), sizeof g_line.bytes - 1);
    std::memcpy(g_line.bytes, bytes.data(), kept);
    g_line.bytes[kept] = '\n';
    g_line.size = kept + 1;
    g_line.state = LineState::Held;
    return true;
}

void WriteUnfinishedLine() noexcept {
    LineState held = LineState::Held;
    if (!g_line.state.compare_exchange_strong(held, LineState::Taken))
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
    g_line.state = LineState::Written;
}

}  // namespace platform

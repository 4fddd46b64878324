#include "platform/unfinished_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace platform {
namespace {

/// Who holds the slot. Only the one that moves it out of Armed reads its descriptors, and they are closed only
/// once no discard is reading them: a lock-free claim, as the signal paths make it.
enum class SlotState { Free, Armed, Discarding, Discarded };

/// The one file that the process has not finished, as the signal and crash paths find it.
struct UnfinishedSlot {
    std::atomic<SlotState> state{SlotState::Free};
    int folder = -1;
    int file = -1;
    bool empties = false;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<SlotState>::is_always_lock_free, "the slot is claimed in signal handlers");

UnfinishedSlot g_unfinished;

}  // namespace

UnfinishedFile::UnfinishedFile(const File& file, WriteOutcome& outcome) {
    if (outcome.kind == WriteOutcome::Kind::Stream || outcome.name.size() > NAME_MAX ||
        g_unfinished.state != SlotState::Free)
        return;
    // Only a file that the run made is removed, behind a link too: one that was there keeps its mode, owner, group
    // and ACL.
    g_unfinished.empties = !outcome.made;
    // A copy of its own, so that the file can still be emptied after its writer closed it.
    g_unfinished.file = ::fcntl(file.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    g_unfinished.device = static_cast<dev_t>(outcome.id.device);
    g_unfinished.inode = static_cast<ino_t>(outcome.id.inode);
    std::memcpy(g_unfinished.name, outcome.name.c_str(), outcome.name.size() + 1);
    // The folder stays open with the slot, and so the name keeps its meaning.
    g_unfinished.folder = outcome.folder.Release();
    g_unfinished.state = SlotState::Armed;
    m_held = true;
}

UnfinishedFile::UnfinishedFile(UnfinishedFile&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}

UnfinishedFile& UnfinishedFile::operator=(UnfinishedFile&& other) noexcept {
    std::swap(m_held, other.m_held);
    return *this;
}

UnfinishedFile::~UnfinishedFile() {
    Forget();
}

void UnfinishedFile::Discard() {
    if (m_held)
        DiscardUnfinishedFile();
    Forget();
}

void UnfinishedFile::Forget() {
    if (!std::exchange(m_held, false))
        return;
    // Another thread that is discarding the file now reads the descriptors: they are closed once it is done, which
    // takes a few system calls. A signal handler on this thread either discards before the claim or finds it made.
    for (SlotState seen = SlotState::Armed; !g_unfinished.state.compare_exchange_weak(seen, SlotState::Discarding);) {
        if (seen == SlotState::Free)
            return;
        if (seen == SlotState::Discarding) {
            seen = SlotState::Discarded;
            ::sched_yield();
        }
    }
    const Descriptor folder(std::exchange(g_unfinished.folder, -1));
    const Descriptor file(std::exchange(g_unfinished.file, -1));
    g_unfinished.state = SlotState::Free;
}

void DiscardUnfinishedFile() noexcept {
    SlotState armed = SlotState::Armed;
    if (!g_unfinished.state.compare_exchange_strong(armed, SlotState::Discarding))
        return;
    struct stat status {};
    const bool named = ::fstatat(g_unfinished.folder, g_unfinished.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       status.st_dev == g_unfinished.device && status.st_ino == g_unfinished.inode;
    // A file that was there, one reached through a link, or one that may not be removed, as one prepared for the
    // user in a folder of another, is emptied where it stands.
    if (g_unfinished.empties || !named || ::unlinkat(g_unfinished.folder, g_unfinished.name, 0) != 0)
        ::ftruncate(g_unfinished.file, 0);
    g_unfinished.state = SlotState::Discarded;
}

}  // namespace platform

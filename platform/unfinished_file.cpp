#include "platform/unfinished_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/ending_slot.h"

namespace platform {
namespace {

/// The one file that the process has not finished, as the signal and crash paths find it. Its descriptors are read
/// only by the path that claims it, and closed only once the owner has taken them back from every such path.
struct UnfinishedSlot {
    EndingSlot slot;
    int folder = -1;
    int file = -1;
    bool empties = false;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};

UnfinishedSlot g_unfinished;

}  // namespace

UnfinishedFile::UnfinishedFile(const File& file, WriteOutcome& outcome) {
    if (outcome.kind == WriteOutcome::Kind::Stream || outcome.name.size() > NAME_MAX || !g_unfinished.slot.IsOpen())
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
    g_unfinished.slot.Arm();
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
    // Another thread that is discarding the file now reads the descriptors: it is waited for. A signal handler on this
    // thread either discards before the file is taken back or finds it taken.
    g_unfinished.slot.Disarm();
    const Descriptor folder(std::exchange(g_unfinished.folder, -1));
    const Descriptor file(std::exchange(g_unfinished.file, -1));
    g_unfinished.slot.Reopen();
}

void DiscardUnfinishedFile() noexcept {
    if (!g_unfinished.slot.Claim())
        return;
    struct stat status {};
    const bool named = ::fstatat(g_unfinished.folder, g_unfinished.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       status.st_dev == g_unfinished.device && status.st_ino == g_unfinished.inode;
    // A file that was there, one reached through a link, or one that may not be removed, as one prepared for the
    // user in a folder of another, is emptied where it stands.
    if (g_unfinished.empties || !named || ::unlinkat(g_unfinished.folder, g_unfinished.name, 0) != 0)
        ::ftruncate(g_unfinished.file, 0);
    g_unfinished.slot.Finish();
}

}  // namespace platform

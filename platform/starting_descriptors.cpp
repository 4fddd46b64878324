#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/file_calls.h"
#include "platform/write_target.h"

namespace platform {
namespace {

/// As far as a process without /proc is looked at.
constexpr int kDescriptorsWithoutProc = 1024;

struct StartingDescriptor {
    int fd;
    struct stat status;
};

/// Written once, before the program has threads; read from then on.
std::vector<StartingDescriptor>& StartingDescriptors() {
    static std::vector<StartingDescriptor> descriptors;
    return descriptors;
}

void Note(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        StartingDescriptors().push_back({fd, status});
}

/// The numbers in /proc/self/fd but the listing's own; false without /proc.
bool NoteListed() {
    DIR* const listing = ::opendir("/proc/self/fd");
    if (!listing)
        return false;
    for (const dirent* entry = ::readdir(listing); entry; entry = ::readdir(listing)) {
        const char* const name = entry->d_name;
        int fd = -1;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
        if (error == std::errc() && *end == '\0' && fd != ::dirfd(listing))
            Note(fd);
    }
    ::closedir(listing);
    return true;
}

}  // namespace

void NoteStartingDescriptors() {
    StartingDescriptors().clear();
    if (NoteListed())
        return;
    for (int fd = 0; fd < kDescriptorsWithoutProc; ++fd)
        Note(fd);
}

bool WasOpenAtStart(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    // The number alone could since be another file's: the program's own, opened after the caller's was closed.
    for (const StartingDescriptor& start : StartingDescriptors()) {
        if (start.fd == fd)
            return AreOneInode(start.status, status);
    }
    return false;
}

}  // namespace platform

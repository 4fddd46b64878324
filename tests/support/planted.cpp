/*
 * Sets up hostile file names for tests of code that writes into shared folders, and checks
 * afterwards what became of them. Intruder plants links or pipes and watches a victim file outside
 * the folder, LaidOutFile watches a regular file through an open descriptor, and RunWithin bounds
 * a writer that may hang on a pipe.
 */
#include "tests/support/planted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace support {
namespace {

constexpr mode_t kVictimMode = 0640;

void ThrowIfFailed(int result, const std::string& what) {
    if (result != 0)
        throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

const char* NameOf(Planted kind) {
    return kind == Planted::Link ? "link" : "fifo";
}

Intruder::Intruder() {
    WriteFile(VictimPath(), kVictimBytes);
    ThrowIfFailed(::chmod(VictimPath().c_str(), kVictimMode), VictimPath());
}

// Removes whatever has the name first, because symlink and mkfifo fail on an existing one.
void Intruder::Plant(const std::string& path, Planted kind) const {
    ::unlink(path.c_str());
    if (kind == Planted::Link)
        ThrowIfFailed(::symlink(VictimPath().c_str(), path.c_str()), path);
    else
        ThrowIfFailed(::mkfifo(path.c_str(), 0666), path);
}

// Drops privileges in a child process, so that the test process keeps its own.
void Intruder::PlantAsOtherUser(const std::string& path, Planted kind) const {
    Child planter([&] {
        DropPrivileges();
        Plant(path, kind);
        return 0;
    });
    if (planter.Wait() != 0)
        throw std::runtime_error("cannot plant " + path + " as another user");
}

bool Intruder::VictimIsUntouched() const {
    struct stat status {};
    // lstat does not follow links, so a victim replaced by a link fails the mode check.
    return ReadFile(VictimPath()) == kVictimBytes && ::lstat(VictimPath().c_str(), &status) == 0 &&
           (status.st_mode & ACCESSPERMS) == kVictimMode;
}

LaidOutFile::LaidOutFile(const std::string& path, const Kind& kind) {
    WriteFile(path, kTheirs);
    if (kind.othersFile)
        GiveToUnprivilegedUser(path);
    ThrowIfFailed(::chmod(path.c_str(), kind.mode), path);
    if (kind.secondName)
        ThrowIfFailed(::link(path.c_str(), (path + ".other").c_str()), path);
    // The descriptor stays with this file even when the path is later removed or renamed over.
    m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ThrowIfFailed(m_file < 0 ? -1 : 0, path);
}

LaidOutFile::~LaidOutFile() {
    ::close(m_file);
}

bool LaidOutFile::IsUntouched() const {
    char bytes[64] = {};
    // Asking for up to 64 bytes shows appended text too: the count must be exactly the 7 of
    // "theirs\n".
    return ::pread(m_file, bytes, sizeof bytes, 0) == static_cast<ssize_t>(kTheirs.size()) && bytes == kTheirs;
}

bool IsStillPlanted(const std::string& path, Planted kind) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 &&
           (kind == Planted::Link ? S_ISLNK(status.st_mode) : S_ISFIFO(status.st_mode));
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<ExitStatus> RunWithin(const std::function<int()>& body, int timeoutMs) {
    Child child(body);
    // The wait ends as soon as the child does, so the full timeout passes only for one that hangs.
    if (!WaitUntil([&] { return !child.IsRunning(); }, timeoutMs))
        return std::nullopt;
    return child.Wait();
}

}  // namespace support

/*
 * Gives tests temporary folders, whole-file reads and writes, mode checks and a scoped umask. A
 * TempDir makes its folder in the constructor and removes the tree in the destructor; the calls
 * that take a name only build a path below it and create nothing. ModeOf throws for a missing
 * file, while ReadFile and Exists show it in their result.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/process.h"
#include "std/conv/conv.h"

namespace support {

TempDir::TempDir() : m_path(platform::TemporaryDirectory() + "/dbx-XXXXXX"), m_owner(::getpid()) {
    // mkdtemp replaces the X's in m_path in place, so the member holds the real name from here on.
    // It creates the folder for its owner alone; the chmod lets other users enter and read it.
    if (!::mkdtemp(m_path.data()) || ::chmod(m_path.c_str(), 0755) != 0)
        throw std::system_error(errno, std::generic_category(), m_path);
}

TempDir::~TempDir() {
    // A forked child inherits the object, but the folder stays its parent's.
    std::error_code ignored;
    if (m_owner == ::getpid())
        std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Path(std::string_view name) const {
    return m_path + '/' + std::string(name);
}

std::wstring TempDir::WidePath() const {
    return ZQSTD::AnsiToWide(m_path);
}

std::wstring TempDir::WidePath(std::string_view name) const {
    return ZQSTD::AnsiToWide(Path(name));
}

std::string ReadFile(const std::string& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    // The flush brings out buffered write errors here, where they can still throw; the stream's
    // destructor would drop them.
    if (!(file << bytes).flush())
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link exists too.
    return ::lstat(path.c_str(), &status) == 0;
}

unsigned ModeOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    return status.st_mode & 07777;
}

ScopedUmask::ScopedUmask(unsigned mask) : m_previous(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(m_previous);
}

}  // namespace support

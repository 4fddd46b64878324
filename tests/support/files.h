#pragma once

#include <string>
#include <string_view>

namespace support {

/// A new folder below TMPDIR, removed with all it holds.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Path() const { return m_path; }
    std::string Path(std::string_view name) const;
    std::wstring WidePath() const;
    std::wstring WidePath(std::string_view name) const;

private:
    std::string m_path;
    int m_owner;
};

/// Empty when the file is missing.
std::string ReadFile(const std::string& path);

/// Creates the folders on the way.
void WriteFile(const std::string& path, std::string_view bytes);

bool Exists(const std::string& path);

/// The permissions with the set-id and sticky bits, of `path` itself.
unsigned ModeOf(const std::string& path);

/// The umask of the scope; it is the whole process's, and the children's that it starts.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask();

private:
    unsigned m_previous;
};

}  // namespace support

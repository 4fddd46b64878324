#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

/// What someone who may write a shared folder puts under a name that a writer of ours is about to use.
enum class Planted { Link, Fifo };

const char* NameOf(Planted kind);

/// A file outside the shared folder, and whatever is planted to reach it.
class Intruder {
public:
    static constexpr const char* kVictimBytes = "not yours";

    Intruder();

    /// Puts `kind` at `path`: a link to the victim, or a pipe that nobody writes.
    void Plant(const std::string& path, Planted kind) const;

    /// The same as "nobody" when the tests run as root, as a second user of the machine would.
    void PlantAsOtherUser(const std::string& path, Planted kind) const;

    /// True while the victim holds what it held at the start, with its mode.
    bool VictimIsUntouched() const;

    std::string VictimPath() const { return m_outside.Path("victim"); }

private:
    TempDir m_outside;
};

/// A regular file that someone laid out at a name before a writer of ours came, held open to read what it holds
/// afterwards, whatever the name then leads to.
class LaidOutFile {
public:
    static constexpr std::string_view kTheirs = "theirs\n";

    struct Kind {
        const char* what;
        /// Handed to the user that DropPrivileges leaves; else the caller's.
        bool othersFile;
        unsigned mode;
        /// With a second name beside it.
        bool secondName;
    };

    LaidOutFile(const std::string& path, const Kind& kind);
    LaidOutFile(const LaidOutFile&) = delete;
    LaidOutFile& operator=(const LaidOutFile&) = delete;
    ~LaidOutFile();

    /// True while the file holds only what it was laid out with.
    bool IsUntouched() const;

private:
    int m_file;
};

/// True when `path` is still a link or a pipe, as planted.
bool IsStillPlanted(const std::string& path, Planted kind);

/// True when `path` is a regular file and no link.
bool IsRegularFile(const std::string& path);

/// Runs `body` in a child process. Empty when it did not end within `timeoutMs`; the child is then killed, so that a
/// writer that hangs fails its test instead of blocking the run.
std::optional<ExitStatus> RunWithin(const std::function<int()>& body, int timeoutMs = 10'000);

}  // namespace support

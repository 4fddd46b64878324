#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace support {

/// How a process ended: its exit code, or 128 plus the signal that killed it.
using ExitStatus = int;

/// A second process. It is killed when the object goes, and when the thread that started it ends.
class Child {
public:
    /// Runs `body` in a fork of this process and exits with its result, or with 125 when it throws.
    explicit Child(const std::function<int()>& body);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    int Pid() const { return m_pid; }
    void Signal(int signal) const;
    bool IsRunning();
    ExitStatus Wait();

private:
    bool Reap(int options);

    int m_pid;
    ExitStatus m_status = -1;
};

struct Command {
    std::vector<std::string> argv;

    /// "NAME=value" entries on top of this process's environment.
    std::vector<std::string> environment = {};

    std::string input = {};

    /// When the tests run as root, runs as "nobody" instead.
    bool unprivileged = false;
};

struct RunResult {
    ExitStatus status;
    std::string out;
    std::string err;
};

/// Runs a program, found on PATH, to its end, with no descriptor but its standard streams. One that has not ended
/// after two minutes is killed with its session, so that a test that would hang fails.
RunResult Run(const Command& command);

/// What a database client printed, without its last line end. Throws std::runtime_error, naming `client`, when it
/// failed.
std::string ClientOutput(RunResult result, const std::string& client);

/// Replaces this process with the program. For the body of a Child; `command.input` is not used.
[[noreturn]] void Exec(const Command& command);

/// In a Child of a root process, becomes "nobody" for good. Does nothing for any other user.
void DropPrivileges();

/// Hands a folder and all it holds to the user that DropPrivileges leaves.
void GiveToUnprivilegedUser(const std::string& path);

/// Polls until `condition` holds; false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60'000);

/// A Child that holds an exclusive flock on `path` through a descriptor of its own, as "nobody" where `asNobody` (in a
/// root process), and then becomes "sleep" for a minute, so that the kernel's table of locks names the holder so.
/// Returns once it holds the lock; throws std::runtime_error when it does not within 20 s.
std::unique_ptr<Child> HoldTheLockOf(const std::string& path, bool asNobody = false);

}  // namespace support

#include "tests/support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/support/files.h"

namespace support {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kChildThrew = 125;
constexpr int kChildNotStarted = 127;

void Redirect(int fd, const std::string& path, int flags) {
    const int opened = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (opened < 0 || ::dup2(opened, fd) < 0)
        ::_exit(kChildNotStarted);
}

void HandOver(const std::string& path) {
    if (::lchown(path.c_str(), kNobody, kNobody) != 0)
        throw std::system_error(errno, std::generic_category(), path);
}

}  // namespace

Child::Child(const std::function<int()>& body) {
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (m_pid > 0)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result);
    } catch (...) {
        ::_exit(kChildThrew);
    }
}

Child::~Child() {
    Signal(SIGKILL);
    Wait();
}

void Child::Signal(int signal) const {
    if (m_status < 0)
        ::kill(m_pid, signal);
}

bool Child::IsRunning() {
    return !Reap(WNOHANG);
}

ExitStatus Child::Wait() {
    while (!Reap(0) && errno == EINTR) {
    }
    return m_status;
}

bool Child::Reap(int options) {
    int status = 0;
    if (m_status < 0 && ::waitpid(m_pid, &status, options) == m_pid)
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status >= 0;
}

namespace {

/// A command made ready for `execve` before the fork. The child of a test that runs other threads may not
/// allocate: one of them can hold the allocator's lock at the fork, and the child would wait for ever.
class PreparedCommand {
public:
    explicit PreparedCommand(const Command& command) : m_unprivileged(command.unprivileged) {
        for (const std::string& argument : command.argv)
            m_argv.push_back(const_cast<char*>(argument.c_str()));
        m_argv.push_back(nullptr);

        for (const std::string& entry : command.environment)
            m_environment.push_back(const_cast<char*>(entry.c_str()));
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!IsOverridden(command, *entry))
                m_environment.push_back(*entry);
        }
        m_environment.push_back(nullptr);

        m_program = FindProgram(command);
    }

    [[noreturn]] void Exec() const {
        if (m_unprivileged)
            DropPrivileges();
        std::signal(SIGPIPE, SIG_DFL);
        ::execve(m_program.c_str(), m_argv.data(), m_environment.data());
        constexpr std::string_view kFailed = "cannot start the program\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kFailed.data(), kFailed.size());
        ::_exit(kChildNotStarted);
    }

private:
    static std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

    static bool IsOverridden(const Command& command, std::string_view entry) {
        for (const std::string& own : command.environment) {
            if (NameOf(own) == NameOf(entry))
                return true;
        }
        return false;
    }

    /// The program as the shell would find it, on the PATH that the command itself will have.
    static std::string FindProgram(const Command& command) {
        const std::string& name = command.argv.at(0);
        if (name.find('/') != std::string::npos)
            return name;
        std::string_view path = "/usr/local/bin:/usr/bin:/bin";
        if (const char* own = ::getenv("PATH"))
            path = own;
        for (const std::string& entry : command.environment) {
            if (NameOf(entry) == "PATH")
                path = std::string_view(entry).substr(5);
        }
        while (!path.empty()) {
            const std::string_view folder = path.substr(0, path.find(':'));
            const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            path.remove_prefix(std::min(path.size(), folder.size() + 1));
        }
        return name;
    }

    std::vector<char*> m_argv;
    std::vector<char*> m_environment;
    std::string m_program;
    bool m_unprivileged;
};

/// Longer than any run of a test takes, even under the sanitizers.
constexpr int kRunLimitMs = 120'000;

/// Whether the process `pid`, a child not yet reaped, ends within `timeoutMs`.
bool EndsWithin(pid_t pid, int timeoutMs) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return true;
    pollfd ended{.fd = process, .events = POLLIN, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&ended, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    ::close(process);
    return ready != 0;
}

}  // namespace

RunResult Run(const Command& command) {
    const TempDir streams;
    WriteFile(streams.Path("in"), command.input);
    const std::string in = streams.Path("in"), out = streams.Path("out"), err = streams.Path("err");
    const PreparedCommand prepared(command);
    Child child([&]() -> int {
        // Without a session of its own the program would prompt on the developer's terminal.
        ::setsid();
        Redirect(STDIN_FILENO, in, O_RDONLY);
        Redirect(STDOUT_FILENO, out, O_WRONLY | O_CREAT);
        Redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT);
        // Only what the command is given: a descriptor that the test runner left open would pass for one that the
        // caller handed to the program.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        prepared.Exec();
    });
    // A run that hangs fails its test instead of holding up the others; its session goes with it.
    if (!EndsWithin(child.Pid(), kRunLimitMs))
        ::kill(-child.Pid(), SIGKILL);
    const ExitStatus status = child.Wait();
    return {status, ReadFile(out), ReadFile(err)};
}

std::string ClientOutput(RunResult result, const std::string& client) {
    if (result.status != 0)
        throw std::runtime_error(client + " failed: " + result.err);
    if (result.out.ends_with('\n'))
        result.out.pop_back();
    return result.out;
}

void Exec(const Command& command) {
    PreparedCommand(command).Exec();
}

void DropPrivileges() {
    if (::geteuid() != 0)
        return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::chdir("/") != 0)
        ::_exit(kChildNotStarted);
    // A change of user clears both.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_DUMPABLE, 1);
}

void GiveToUnprivilegedUser(const std::string& path) {
    if (::geteuid() != 0)
        return;
    HandOver(path);
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            HandOver(entry.path());
    }
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::unique_ptr<Child> HoldTheLockOf(const std::string& path, bool asNobody) {
    auto holder = std::make_unique<Child>([&]() -> int {
        if (asNobody)
            DropPrivileges();
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 125;
        ::execlp("sleep", "sleep", "60", nullptr);
        return 127;
    });
    const std::string comm = "/proc/" + std::to_string(holder->Pid()) + "/comm";
    if (!WaitUntil([&] { return ReadFile(comm) == "sleep\n"; }, 20'000))
        throw std::runtime_error("the lock of " + path + " is not held");
    return holder;
}

}  // namespace support

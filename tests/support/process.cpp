#include "tests/support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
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

RunResult Run(const Command& command) {
    const TempDir streams;
    WriteFile(streams.Path("in"), command.input);
    Child child([&]() -> int {
        // Without a session of its own the program would prompt on the developer's terminal.
        ::setsid();
        Redirect(STDIN_FILENO, streams.Path("in"), O_RDONLY);
        Redirect(STDOUT_FILENO, streams.Path("out"), O_WRONLY | O_CREAT);
        Redirect(STDERR_FILENO, streams.Path("err"), O_WRONLY | O_CREAT);
        Exec(command);
    });
    const ExitStatus status = child.Wait();
    return {status, ReadFile(streams.Path("out")), ReadFile(streams.Path("err"))};
}

void Exec(const Command& command) {
    for (const std::string& entry : command.environment)
        ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& argument : command.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (command.unprivileged)
        DropPrivileges();
    std::signal(SIGPIPE, SIG_DFL);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(kChildNotStarted);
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

}  // namespace support

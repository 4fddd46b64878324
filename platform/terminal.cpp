#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/file_calls.h"

namespace platform {
namespace {

constexpr int kInterruptCheckMs = 50;

// Global, as signal handlers need them. The mode is written before the descriptor is published.
termios g_visibleMode;
std::atomic<int> g_hiddenTerminal{-1};

std::atomic<bool> g_unwritten[STDERR_FILENO + 1];

ErrorCode WriteStream(int fd, std::string_view bytes) {
    return g_unwritten[fd] ? kSuccess : WriteAll(fd, bytes.data(), bytes.size());
}

bool ShowInput() {
    const int fd = g_hiddenTerminal.exchange(-1);
    return fd < 0 || ::tcsetattr(fd, TCSANOW, &g_visibleMode) == 0;
}

}  // namespace

ErrorCode HiddenInput::Hide() {
    if (!InputIsTerminal())
        return kSuccess;
    // A descriptor of our own, so that the one restored at the end is the terminal read, whatever becomes of stdin.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return LastError();
    m_terminal = Descriptor(fd);
    if (::tcgetattr(fd, &g_visibleMode) != 0)
        return LastError();
    g_hiddenTerminal = fd;
    termios hidden = g_visibleMode;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    return ::tcsetattr(fd, TCSANOW, &hidden) == 0 ? kSuccess : LastError();
}

ErrorCode HiddenInput::Restore() {
    const ErrorCode result = !m_terminal || ShowInput() ? kSuccess : LastError();
    m_terminal.Close();
    return result;
}

bool InputIsTerminal() {
    return IsTerminal(STDIN_FILENO);
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

ErrorCode WriteToInputTerminal(std::string_view bytes) {
    struct stat input {};
    if (!InputIsTerminal() || ::fstat(STDIN_FILENO, &input) != 0)
        return kSuccess;
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat output {};
        if (::isatty(stream) == 1 && ::fstat(stream, &output) == 0 && output.st_rdev == input.st_rdev)
            return WriteStream(stream, bytes);
    }
    char name[PATH_MAX];
    if (const int error = ::ttyname_r(STDIN_FILENO, name, sizeof name); error != 0)
        return FromErrno(error);
    // Not made the process's controlling terminal, should it have none.
    const Descriptor terminal(::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!terminal)
        return LastError();
    return terminal.WriteAll(bytes.data(), bytes.size());
}

void RestoreTerminal() {
    ShowInput();
}

ErrorCode ReadInputLine(std::string& line, bool (*interrupted)()) {
    line.clear();
    while (!interrupted()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, kInterruptCheckMs) <= 0)
            continue;
        char c = '\n';
        if (::read(STDIN_FILENO, &c, 1) < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return LastError();
        }
        if (c == '\n') {
            if (line.ends_with('\r'))
                line.pop_back();
            return kSuccess;
        }
        line += c;
    }
    return kOperationAborted;
}

void ReserveStandardStreams() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    }
}

static_assert(kStandardOutput == STDOUT_FILENO);

void LeaveStreamUnwritten(int fd) {
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO)
        g_unwritten[fd] = true;
}

ErrorCode WriteOutput(std::string_view bytes) {
    return WriteStream(STDOUT_FILENO, bytes);
}

ErrorCode WriteErrorOutput(std::string_view bytes) {
    return WriteStream(STDERR_FILENO, bytes);
}

ErrorCode WriteFailureOutput(std::string_view bytes) {
    const ErrorCode code = WriteOutput(bytes);
    if (code != kSuccess || !WasOpenAtStart(STDOUT_FILENO))
        WriteErrorOutput(bytes);
    return code;
}

}  // namespace platform

// Preloaded into a run, writes down the run's process list entry as the libraries' constructors find it: what any
// local user could read in /proc/PID/cmdline by then.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void WriteDownTheCommandLine() {
    const char* const target = std::getenv("DBEXEC_CMDLINE_PROBE");
    if (!target)
        return;
    const int from = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    const int to = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char bytes[4096];
    for (ssize_t count = 0; from >= 0 && to >= 0 && (count = ::read(from, bytes, sizeof bytes)) > 0;) {
        if (::write(to, bytes, count) != count)
            break;
    }
    ::close(from);
    ::close(to);
}

}  // namespace

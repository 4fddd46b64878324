// Runs a program where one system call is refused with EPERM, as a container's default seccomp filter refuses kcmp to
// a process without CAP_SYS_PTRACE, and older ones refuse statx: `refuse_call CALL PROGRAM ARGUMENTS...`, CALL being
// "kcmp" or "statx". Exits 125 when the filter cannot be set or does not refuse.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/kcmp.h>
#include <linux/seccomp.h>
#include <linux/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#endif

bool Refuse(unsigned call) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool KcmpIsRefused() {
    const pid_t self = ::getpid();
    return ::syscall(SYS_kcmp, self, self, KCMP_FILE, 0, 0) == -1 && errno == EPERM;
}

bool StatxIsRefused() {
    struct statx facts {};
    return ::syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_BASIC_STATS, &facts) == -1 && errno == EPERM;
}

struct Call {
    std::string_view name;
    unsigned number;
    bool (*isRefused)();
};

constexpr Call kCalls[] = {{"kcmp", SYS_kcmp, KcmpIsRefused}, {"statx", SYS_statx, StatxIsRefused}};

}  // namespace

int main(int argc, char** argv) {
    const Call* call = nullptr;
    for (const Call& known : kCalls) {
        if (argc > 1 && known.name == argv[1])
            call = &known;
    }
    if (argc < 3 || !call || !Refuse(call->number) || !call->isRefused()) {
        std::fputs("refuse_call: cannot refuse the call\n", stderr);
        return 125;
    }
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 125;
}

#include "platform/system_info.h"

#include <link.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <span>

#include "platform/proc_file.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr uint64_t kKilobyte = 1024;

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = 9;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = 12;
#else
constexpr uint32_t kArchitecture = 0xFFFF;
#endif

uint32_t AffinityMask() {
    cpu_set_t allowed;
    uint32_t mask = 0;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (unsigned i = 0; i < 32; ++i)
            mask |= CPU_ISSET(i, &allowed) ? 1U << i : 0;
    }
    return mask;
}

std::string ModulePath(const char* name) {
    // The loader lists the program itself without a name.
    if (!*name)
        return ProgramPath();
    char resolved[PATH_MAX];
    return ::realpath(name, resolved) ? resolved : name;
}

int AddModule(dl_phdr_info* info, size_t, void* modules) {
    uint64_t first = UINT64_MAX;
    uint64_t end = 0;
    for (const auto& segment : std::span(info->dlpi_phdr, info->dlpi_phnum)) {
        if (segment.p_type == PT_LOAD) {
            first = std::min<uint64_t>(first, segment.p_vaddr);
            end = std::max<uint64_t>(end, segment.p_vaddr + segment.p_memsz);
        }
    }
    if (first < end) {
        static_cast<std::vector<LoadedModule>*>(modules)->push_back(
            {ModulePath(info->dlpi_name), info->dlpi_addr + first, end - first});
    }
    return 0;
}

}  // namespace

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name);
    return name;
}

std::string KernelRelease() {
    utsname names{};
    ::uname(&names);
    return names.release;
}

ProcessorInfo GetProcessorInfo() {
    const ProcFile cpu("/proc/cpuinfo");
    return {static_cast<uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)), AffinityMask(), kArchitecture,
            static_cast<uint32_t>(cpu.Number("cpu family")),
            static_cast<uint32_t>(cpu.Number("model") * 256 + cpu.Number("stepping"))};
}

std::optional<SystemMemory> GetSystemMemory() {
    const ProcFile file("/proc/meminfo");
    if (!file)
        return std::nullopt;
    const uint64_t total = file.Number("MemTotal") * kKilobyte;
    const uint64_t available = file.Number("MemAvailable") * kKilobyte;
    return SystemMemory{total, available, total + file.Number("SwapTotal") * kKilobyte,
                        available + file.Number("SwapFree") * kKilobyte};
}

std::optional<ProcessMemory> GetProcessMemory() {
    const ProcFile file("/proc/self/status");
    rusage usage{};
    if (!file || ::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    const auto bytes = [&](std::string_view name) { return file.Number(name) * kKilobyte; };
    return ProcessMemory{.pageFaults = static_cast<uint64_t>(usage.ru_minflt + usage.ru_majflt),
                         .resident = bytes("VmRSS"),
                         .peakResident = bytes("VmHWM"),
                         .pageTables = bytes("VmPTE"),
                         .privateBytes = bytes("RssAnon") + bytes("VmSwap"),
                         .mapped = bytes("VmSize"),
                         .peakMapped = bytes("VmPeak")};
}

std::optional<uint64_t> AddressSpaceLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

std::vector<LoadedModule> LoadedModules() {
    std::vector<LoadedModule> modules;
    ::dl_iterate_phdr(AddModule, &modules);
    return modules;
}

}  // namespace platform

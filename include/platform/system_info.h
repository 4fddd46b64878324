#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Facts about the computer and about what the process has taken of it. Sizes are in bytes.
namespace platform {

/// As the kernel has it, with or without a domain.
std::string HostName();

/// The kernel's release, such as "6.1.0-18-amd64".
std::string KernelRelease();

struct ProcessorInfo {
    uint32_t count = 0;
    uint32_t affinity = 0;      ///< The first 32 processors on which the process may run.
    uint32_t architecture = 0;  ///< 9 for x86-64, 12 for ARM64, else 0xFFFF.
    uint32_t family = 0;
    uint32_t revision = 0;  ///< model * 256 + stepping
};
ProcessorInfo GetProcessorInfo();

struct SystemMemory {
    uint64_t physical;
    uint64_t physicalAvailable;
    uint64_t withSwap;
    uint64_t withSwapAvailable;
};

struct ProcessMemory {
    uint64_t pageFaults;
    uint64_t resident;
    uint64_t peakResident;
    uint64_t pageTables;
    uint64_t privateBytes;  ///< Resident or swapped out.
    uint64_t mapped;
    uint64_t peakMapped;
};

/// Empty without /proc. These two take nothing from the heap.
std::optional<SystemMemory> GetSystemMemory();
std::optional<ProcessMemory> GetProcessMemory();

/// The process's limit of address space in bytes (RLIMIT_AS, as `ulimit -v` and `prlimit --as` set it), or none when
/// it has none. Takes nothing from the heap.
std::optional<uint64_t> AddressSpaceLimit();

struct LoadedModule {
    std::string path;  ///< With its links resolved.
    uintptr_t address;
    uint64_t size;
};

/// The program, then its shared libraries.
std::vector<LoadedModule> LoadedModules();

}  // namespace platform

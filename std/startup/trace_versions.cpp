/*
 * Writes a start-up record to the trace at level 1: command line, system, processors, memory and
 * the loaded modules with their versions. TraceVersions drives it; it first traces the user name
 * and then returns early when tracing is off for this module, so the figures are not gathered for
 * nothing. The command line goes through MaskedCommandLine, which puts asterisks in place of
 * password values. An exception in one step ends the record there and is traced instead of
 * reaching the caller.
 */
#include "std/startup/trace_versions.h"

#include "platform/process.h"
#include "platform/system_info.h"
#include "std/base/os_version.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/path.h"
#include "std/startup/command_line.h"
#include "std/strings/strings.h"
#include "std/trc/secrets.h"
#include "std/trc/tracer.h"

namespace ZQSTD {
namespace {

constexpr const wchar_t* kVersionsModule = L"ZQTRCVER";
constexpr int kLevel = 1;
constexpr size_t kVersionParts = 4;

double Kilobytes(uint64_t bytes) {
    return static_cast<double>(bytes) / 1024;
}

double Megabytes(uint64_t bytes) {
    return Kilobytes(bytes) / 1024;
}

void TraceSystem() {
    const OsVersion& version = GetOsVersion();
    // The kernel release fills the CSDVersion field, and both service pack numbers are constant
    // zeros.
    ZQSTD_Trace(kLevel, kVersionsModule, L"OS version: %u.%u, build:%u, CSDVersion:%ls, SP:%u.%u, IsWow64:%u\n",
                version.major, version.minor, version.build, platform::KernelRelease(), 0, 0, ZQSTD_IsWow64());
    const platform::ProcessorInfo cpu = platform::GetProcessorInfo();
    ZQSTD_Trace(kLevel, kVersionsModule, L"Processors: %u, Affinity: %u, Architecture:%u, Level:%u, Revision:%u\n",
                cpu.count, cpu.affinity, cpu.architecture, cpu.family, cpu.revision);
}

void TraceMemory() {
    if (const auto memory = platform::GetSystemMemory()) {
        ZQSTD_Trace(kLevel, kVersionsModule,
                    L"Physical memory total: %lf Mb, Physical memory available: %lf Mb, Virtual memory total: %lf Mb, "
                    L"Virtual memory available: %lf Mb\n",
                    Megabytes(memory->physical), Megabytes(memory->physicalAvailable), Megabytes(memory->withSwap),
                    Megabytes(memory->withSwapAvailable));
    }
    // Of the kernel's memory, only the page tables are counted for a process, and without a peak.
    if (const auto memory = platform::GetProcessMemory()) {
        // Both paged pool fields are constant zeros. The page-table figure fills the peak and the
        // current non-paged field alike, so these two cannot differ.
        ZQSTD_Trace(
            kLevel, kVersionsModule,
            L"Process memory counters: PageFaultCount=%u, PeakWorkingSetSize=%lf Mb, WorkingSetSize=%lf Mb, "
            L"QuotaPeakPagedPoolUsage=%lf Mb, QuotaPagedPoolUsage=%lf Mb, QuotaPeakNonPagedPoolUsage=%lf Mb, "
            L"QuotaNonPagedPoolUsage=%lf Mb, PagefileUsage=%lf Mb, PeakPagefileUsage=%lf Mb, PrivateUsage=%lf Mb ",
            memory->pageFaults, Megabytes(memory->peakResident), Megabytes(memory->resident), 0.0, 0.0,
            Megabytes(memory->pageTables), Megabytes(memory->pageTables), Megabytes(memory->mapped),
            Megabytes(memory->peakMapped), Megabytes(memory->privateBytes));
    }
}

/// A library carries its version in its name: "libz.so.1.2.13" is 1.2.13.0. Without one it is 0.0.0.0.
std::wstring GetModuleVersion(const std::wstring& name) {
    constexpr std::wstring_view kMark = L".so.";
    std::vector<std::wstring> parts;
    if (const size_t mark = name.rfind(kMark); mark != name.npos)
        SplitString(name.substr(mark + kMark.size()), L".", parts);
    parts.resize(kVersionParts, L"0");
    return Format(L"%ls.%ls.%ls.%ls", parts[0], parts[1], parts[2], parts[3]);
}

void TraceModules() {
    const std::string program = platform::ProgramPath();
    for (const platform::LoadedModule& module : platform::LoadedModules()) {
        const std::wstring path = AnsiToWide(module.path);
        const std::wstring name = NamePart(path);
        // The program's own entry is recognised by its path and gets the build version; other
        // modules get the version read from their file name.
        ZQSTD_Trace(kLevel, kVersionsModule,
                    L"Module '%ls', version:%ls, address:0x%016llX, size:%lf Kb, filename:'%ls'.\n", name,
                    module.path == program ? GetBuildVersion() : GetModuleVersion(name), module.address,
                    Kilobytes(module.size), path);
    }
}

}  // namespace

// Joins the arguments with single spaces, starting at argv[1], so the program's name is left out.
// A null argv gives an empty line.
std::wstring MaskedCommandLine(wchar_t** argv, std::span<const std::wstring_view> optionNames) {
    size_t count = 0;
    while (argv && argv[count])
        ++count;
    const wchar_t* const* const arguments = argv;
    // The list passed includes argv[0], so that an index into the result is also an index into
    // argv.
    const std::vector<size_t> passwords = PasswordStarts({arguments, count}, optionNames);
    std::wstring line;
    for (size_t i = 1; i < count; ++i) {
        const std::wstring_view argument = argv[i];
        if (i > 1)
            line += L' ';
        const std::wstring shown = MaskedValue(argument);
        // The start counts in the raw argument, so the cut is made there and not in `shown`. With
        // a start of 11, "--password=abc" becomes "--password=***". Other arguments are quoted
        // when empty or holding a space, which keeps their borders visible.
        if (passwords[i] != std::wstring_view::npos)
            line.append(argument.substr(0, passwords[i])).append(L"***");
        else
            line += shown.empty() || shown.find(L' ') != shown.npos ? Format(L"\"%ls\"", shown) : shown;
    }
    return line;
}

void TraceVersions(std::span<const std::wstring_view> optionNames) try {
    TraceUserName(kLevel);
    if (!IsTraced(kLevel, kVersionsModule))
        return;
    ZQSTD_Trace(kLevel, kVersionsModule, L"Commandline: `%ls`", MaskedCommandLine(GetArgv(), optionNames));
    TraceSystem();
    TraceMemory();
    TraceModules();
} catch (...) {
    ZQERR_TRACE_CAUGHT(kVersionsModule);
}

}  // namespace ZQSTD

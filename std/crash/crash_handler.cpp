/*
 * Turns a fault into a dump, made by a separate tool, and an entry in the event log.
 * SetupDumpPaths prepares names and paths in advance and then enables the handling; until then
 * HandleCrash returns at once. HandleCrash runs one DumpJob per fault, which launches the tool,
 * writes the report and ends the process, unless the code is one of the program's own dump
 * requests or a debugger is attached. Texts are built in fixed buffers during a fault, because the
 * handling may run inside a signal handler.
 */
#include "std/crash/crash_handler.h"

#include <atomic>

#include "platform/event_log.h"
#include "platform/fixed_text.h"
#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/crash/hooks.h"
#include "std/startup/command_line.h"
#include "std/startup/program_path.h"
#include "std/startup/suffix.h"
#include "std/strings/strings.h"

namespace VEDEZAVE {
namespace {

using platform::Fault;
using platform::FixedText;
using platform::Hex;

// This code and the next are not faults from a signal: FatalTerminate and BadAllocTerminate pass
// them, and they choose the tag in the dump's name.
constexpr uint32_t kAbnormalTermination = 0xEBADC0DE;
constexpr uint32_t kOutOfMemory = 0xEEEDF00D;
constexpr uint32_t kCrashEventId = 3;
constexpr size_t kMaxSuffixLength = 99;
constexpr int kAddressDigits = 8;

using Path = FixedText<5120>;

struct Named {
    uint32_t code;
    std::string_view name;
};

// These tags begin the name of the dump file, in place of the hex code.
constexpr Named kDumpTags[] = {
    {kDiagnosticDump, "diag"}, {kComponentDump, "ovn"}, {kAbnormalTermination, "abnormal"}, {kOutOfMemory, "nomemory"}};

constexpr Named kFaultNames[] = {
    {platform::kFaultAccessViolation, "EXCEPTION_ACCESS_VIOLATION"},
    {platform::kFaultMisalignment, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {platform::kFaultBreakpoint, "EXCEPTION_BREAKPOINT"},
    {platform::kFaultSingleStep, "EXCEPTION_SINGLE_STEP"},
    {platform::kFaultArrayBounds, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {platform::kFaultFloatDenormal, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {platform::kFaultFloatDivideByZero, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {platform::kFaultFloatInexact, "EXCEPTION_FLT_INEXACT_RESULT"},
    {platform::kFaultFloatInvalid, "EXCEPTION_FLT_INVALID_OPERATION"},
    {platform::kFaultFloatOverflow, "EXCEPTION_FLT_OVERFLOW"},
    {platform::kFaultFloatStackCheck, "EXCEPTION_FLT_STACK_CHECK"},
    {platform::kFaultFloatUnderflow, "EXCEPTION_FLT_UNDERFLOW"},
    {platform::kFaultIntDivideByZero, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {platform::kFaultIntOverflow, "EXCEPTION_INT_OVERFLOW"},
    {platform::kFaultPrivilegedInstruction, "EXCEPTION_PRIV_INSTRUCTION"},
    {platform::kFaultInPageError, "EXCEPTION_IN_PAGE_ERROR"},
    {platform::kFaultIllegalInstruction, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {platform::kFaultNoncontinuable, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {platform::kFaultStackOverflow, "EXCEPTION_STACK_OVERFLOW"},
    {platform::kFaultInvalidDisposition, "EXCEPTION_INVALID_DISPOSITION"},
    {platform::kFaultGuardPage, "EXCEPTION_GUARD_PAGE"},
    {platform::kFaultInvalidHandle, "EXCEPTION_INVALID_HANDLE"},
    // A refused system call has no EXCEPTION_ alias; the status behind the code is its name.
    {platform::kFaultInvalidSystemService, "STATUS_INVALID_SYSTEM_SERVICE"},
};

/// Written at start-up only. In the system code page.
struct DumpSettings {
    // Leaves room for four bytes for each of the 99 characters that DumpSuffix lets through.
    FixedText<4 * kMaxSuffixLength> suffix;
    FixedText<255> moduleName;
    FixedText<32> eventSource;
    Path dumpFolder;
    Path tool;
};

// Initialized at compile time, so a fault during the start of the program finds it empty but
// valid.
constinit DumpSettings g_settings;
std::atomic<bool> g_dumpsEnabled{false};
std::atomic<bool> g_interactive{false};
// Per thread, so that a fault in a second thread is handled in its turn, while a second fault in
// the same thread is recognized as one in the handler.
thread_local bool g_insideJob = false;

/// Lets one thread at a time run the dump tool. A mutex may not be taken in a signal handler.
class CUserDumpCS {
public:
    // Waits in steps of 10 ms until the flag is free. The lock cannot be taken twice by one
    // thread: the second attempt would wait forever.
    CUserDumpCS() {
        while (m_taken.exchange(true))
            platform::PauseMilliseconds(10);
    }
    CUserDumpCS(const CUserDumpCS&) = delete;
    CUserDumpCS& operator=(const CUserDumpCS&) = delete;
    ~CUserDumpCS() { m_taken = false; }

private:
    // Static, so that all instances compete for the same flag.
    static inline std::atomic<bool> m_taken{false};
};

// Gives an empty view for an unknown code; Report then shows "?".
std::string_view NameOf(uint32_t code, std::span<const Named> table) {
    for (const Named& row : table) {
        if (row.code == code)
            return row.name;
    }
    return {};
}

/// Reads the environment only for the two codes, which no signal brings.
bool IsOwnExceptionCode(uint32_t code) {
    return (code == kDiagnosticDump || code == kComponentDump) &&
           !(ZQSTD::IsUnitTestEnv() && ZQSTD::GetEnvString("ZQQG_USE_GROUPS") == L"1");
}

[[noreturn]] void TerminateNow() {
    if (platform::IsDebuggerAttached())
        ZQSTD_FatalStop();
    platform::ExitNow(kCrashExitCode);
}

/// The handling of one fault.
class DumpJob {
public:
    explicit DumpJob(const Fault& fault) : m_fault(fault), m_own(IsOwnExceptionCode(fault.code)) {}

    // The dump comes first, before the report can change more of the process. With a debugger
    // attached, the job stops after the dump, without report or exit. A dump the program asked for
    // returns to the caller; for other codes the process ends here.
    void Run() const {
        Launch();
        if (platform::IsDebuggerAttached())
            return;
        Report();
        if (!m_own)
            TerminateNow();
    }

private:
    // With the module name "app", running out of memory gives "nomemoryapp.dmp" in the dump
    // folder. A code without a tag is written in hex instead.
    Path DumpFile() const {
        const bool isFatal = m_fault.code == kAbnormalTermination || m_fault.code == kOutOfMemory;
        Path file = g_settings.dumpFolder;
        if (m_own || isFatal)
            file << NameOf(m_fault.code, kDumpTags);
        else
            file << "0x" << Hex{m_fault.code};
        return file << g_settings.moduleName.View() << ".dmp";
    }

    void Launch() const {
        // Tells the tool which thread failed and where the Fault lies in this process, so the
        // Fault must stay alive while the tool runs.
        FixedText<32> record;
        record << platform::ThreadId() << '*' << reinterpret_cast<uintptr_t>(&m_fault);
        const Path file = DumpFile();

        // At most eight entries are filled: three here, one for the message box, two for the
        // project and two for the suffix. The ninth stays null and ends the list, so a new
        // argument needs a larger array.
        const char* argv[9] = {g_settings.tool.CStr(), record.CStr(), file.CStr()};
        const char** next = argv + 3;
        if (g_interactive)
            *next++ = "--messagebox";
        *next++ = "-proj";
        *next++ = "GFH";
        if (!g_settings.suffix.View().empty()) {
            *next++ = "--stp";
            *next = g_settings.suffix.CStr();
        }
        // Taken only once the arguments are ready, and held until the tool call returns.
        const CUserDumpCS oneAtATime;
        platform::RunDumpTool(argv);
    }

    void Report() const {
        FixedText<521> text;
        // A memory access fault is described in words, with the accessed address added at the end;
        // other faults show their code and name.
        if (m_fault.access != Fault::Access::None) {
            text << "Exception access violation";
        } else {
            const std::string_view name = NameOf(m_fault.code, kFaultNames);
            text << "Unhandled exception 0x" << Hex{m_fault.code} << " (" << (name.empty() ? "?" : name) << ')';
        }
        text << " occurred at address 0x" << Hex{m_fault.instruction, kAddressDigits} << " on thread 0x"
             << Hex{platform::ThreadId(), kAddressDigits} << " in process " << platform::ProcessId() << " ("
             << g_settings.moduleName.View() << ')';
        if (m_fault.access != Fault::Access::None) {
            text << " while accessing address 0x" << Hex{m_fault.accessed, kAddressDigits} << " for "
                 << (m_fault.access == Fault::Access::Write ? "write" : "read");
        }
        // A dump the program asked for is logged as a warning, a real fault as an error.
        platform::WriteEvent(g_settings.eventSource.View(),
                             m_own ? platform::EventLevel::Warning : platform::EventLevel::Error, kCrashEventId,
                             text.View());
    }

    const Fault& m_fault;
    bool m_own;
};

[[noreturn]] void Terminate(uint32_t code, std::string_view message) {
    if (g_interactive)
        platform::WriteStandardError(message);
    // The return address serves as the fault address, as no signal supplied one. HandleCrash
    // returns when dumps are not enabled, and the call below then ends the process.
    if (!platform::IsDebuggerAttached())
        HandleCrash({.code = code, .instruction = reinterpret_cast<uintptr_t>(__builtin_return_address(0))});
    TerminateNow();
}

// Keeps only ASCII letters and digits, so "my-tool" becomes "mytool". If nothing is left, the name
// is "module".
std::string ModuleName() {
    std::wstring name = ZQSTD::GetExeBaseName();
    std::erase_if(name, [](wchar_t c) {
        return !(c >= L'0' && c <= L'9') && !(c >= L'A' && c <= L'Z') && !(c >= L'a' && c <= L'z');
    });
    return name.empty() ? "module" : ZQSTD::WideToAnsi(name);
}

/// As it was given: no marker file and no cluster changes it.
std::string DumpSuffix() {
    // An invalid suffix is dropped altogether, a valid one is cut to 99 characters.
    const std::wstring suffix = ZQSTD::GetLlSuffixFromCmdLine(ZQSTD::GetArgv());
    return ZQSTD::IsValidLlSuffix(suffix) ? ZQSTD::WideToAnsi(suffix.substr(0, kMaxSuffixLength)) : "";
}

}  // namespace

void SetupDumpPaths() {
    const std::string folder = ZQSTD::WideToAnsi(ZQSTD::GetExeDirectory());
    const std::string suffix = DumpSuffix();
    const CUserDumpCS lock;
    // Cleared first because the operators below append: a second call would otherwise double the
    // texts.
    g_settings = {};
    g_settings.suffix << suffix;
    g_settings.moduleName << ModuleName();
    g_settings.eventSource << ZQSTD::WideToUtf8(kEventSource);
    // The folder has to end in a slash already. "/opt/app/" with the suffix "x1" gives
    // "/opt/app/~dumps_x1/", and without a suffix "/opt/app/~dumps/".
    g_settings.dumpFolder << folder << "~dumps" << (suffix.empty() ? "" : "_") << suffix << '/';
    // Without the program's folder there is no tool: one in the current folder could be anybody's.
    if (folder.starts_with('/'))
        g_settings.tool << folder << "vedezave.exe";
    // Set last, so that HandleCrash does not use settings that are half written.
    g_dumpsEnabled = true;
}

void DisableDumps() {
    g_dumpsEnabled = false;
}

// Decides whether the tool gets "--messagebox" and whether a termination message goes to standard
// error.
void SetInteractive(bool interactive) {
    g_interactive = interactive;
}

void HandleCrash(const Fault& fault) {
    if (!g_dumpsEnabled)
        return;
    // A second fault in this thread comes from the handling itself, and another job could fail the
    // same way without end.
    if (g_insideJob)
        platform::ExitNow(kCrashExitCode);
    g_insideJob = true;
    DumpJob(fault).Run();
    // Reached when Run returns, after a requested dump or with a debugger attached, so that this
    // thread can handle a later fault.
    g_insideJob = false;
}

// Makes a dump without a signal. It returns to the caller for the program's own dump codes; for
// others the process ends, unless dumps are disabled or a debugger is attached.
void RaiseException(uint32_t code) {
    HandleCrash({.code = code, .instruction = reinterpret_cast<uintptr_t>(__builtin_return_address(0))});
}

void FatalTerminate() {
    Terminate(kAbnormalTermination, "Terminate: Fatal error: the application will be terminated now\n");
}

void BadAllocTerminate() {
    Terminate(kOutOfMemory, "Terminate: Bad allocation: the application will be terminated now\n");
}

}  // namespace VEDEZAVE

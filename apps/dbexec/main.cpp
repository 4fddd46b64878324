#include <algorithm>
#include <optional>
#include <vector>

#include "apps/dbexec/connection.h"
#include "apps/dbexec/messages.h"
#include "apps/dbexec/options.h"
#include "apps/dbexec/process.h"
#include "common/utility_log.h"
#include "platform/secret.h"
#include "platform/terminal.h"
#include "platform/write_target.h"
#include "server/db/backends.h"
#include "server/db/connection_data.h"
#include "server/db/storage.h"
#include "std/base/module.h"
#include "std/base/runtime.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "std/crash/hooks.h"
#include "std/err/catch.h"
#include "std/err/message_modules.h"
#include "std/io/cloud_setup.h"
#include "std/par/params.h"
#include "std/startup/cluster.h"
#include "std/startup/command_line.h"
#include "std/startup/init_main.h"
#include "std/startup/program_path.h"
#include "std/startup/trace_settings.h"
#include "std/startup/trace_versions.h"
#include "std/trc/secrets.h"
#include "std/trc/tracer.h"
#include "zaz/prss/module.h"

namespace DBEXEC2 {
namespace {

using ZQSTD::ModuleScope;
using ZQUT::LogMessage;

constexpr const wchar_t* kProduct = L"dbexec";
constexpr const wchar_t* kVersion = L"1.0";

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = -1;
constexpr int kExitFailure = 4;

/// Where the lines go when neither standard stream may take them: the exit code alone tells how the run ended.
constexpr const wchar_t* kNowhere = L"/dev/null";

/// The arguments that hold the password, as the caller gave them, by their number. HidePasswords takes them.
std::vector<std::pair<size_t, ZQVTPWD::pswd_basic_string<char>>>& TakenPasswords() {
    static std::vector<std::pair<size_t, ZQVTPWD::pswd_basic_string<char>>> taken;
    return taken;
}

/// Whether HidePasswords has run. The loader calls it; should a loader not, Arguments does.
bool g_passwordsHidden = false;

/// Stars the password in the process's arguments, which every local user may read in /proc/PID/cmdline, and a
/// password inside a server, database or login typed in (ZQSTD::FirstTypedSecretAt), keeping what was given for
/// Arguments. Runs as the first code of the program's own, before any library's constructors and ours
/// (it is called by the loader from the program's preinit array), so that the password stands there only while
/// the loader maps the libraries. It may use nothing that a static constructor sets up.
void HidePasswords(int argc, char** argv, char** /*environment*/) {
    g_passwordsHidden = true;
    const std::vector<size_t> starts =
        ZQSTD::PasswordStarts({argv, static_cast<size_t>(std::max(argc, 0))}, OptionNames());
    for (size_t i = 0; i < starts.size(); ++i) {
        // A password inside a server, a database or a login typed in is starred from there on.
        const size_t start = starts[i] != std::string_view::npos ? starts[i] : ZQSTD::FirstTypedSecretAt(argv[i]);
        if (start == std::string_view::npos)
            continue;
        platform::HoldSecrets();
        const size_t length = std::char_traits<char>::length(argv[i]);
        TakenPasswords().emplace_back(i, ZQVTPWD::pswd_basic_string<char>(argv[i], length));
        std::fill(argv[i] + std::min(start, length), argv[i] + length, '*');
    }
}

[[gnu::used, gnu::section(".preinit_array")]] constexpr void (*kHidePasswords)(int, char**, char**) = HidePasswords;

/// The process's arguments as wide text, the password among them as it was given (HidePasswords has starred it in
/// the process list); the process then holds a secret. An argument typed onto "-p" may be a path as well, which the
/// run still reads from its own copy.
class Arguments {
public:
    Arguments(int argc, char** argv) {
        if (!g_passwordsHidden)
            HidePasswords(argc, argv, nullptr);
        auto& taken = TakenPasswords();
        for (int i = 0; i < argc; ++i) {
            const auto given = std::find_if(taken.begin(), taken.end(),
                                            [&](const auto& entry) { return entry.first == static_cast<size_t>(i); });
            const std::string_view text = given == taken.end() ? std::string_view(argv[i]) : given->second;
            m_texts.push_back(ZQVTPWD::TakeSecret(ZQSTD::AnsiToWide(text)));
        }
        taken.clear();
        for (Password& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }

    wchar_t** Get() { return m_pointers.data(); }

private:
    std::vector<Password> m_texts;
    std::vector<wchar_t*> m_pointers;
};

class AutoZqdbInit {
public:
    AutoZqdbInit() { ZQDB_Init(); }
    AutoZqdbInit(const AutoZqdbInit&) = delete;
    AutoZqdbInit& operator=(const AutoZqdbInit&) = delete;
    ~AutoZqdbInit() {
        try {
            ZQDB_Deinit();
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule, {5});
        }
    }
};

/// The modules that only a run with valid options needs.
class BasicLibraries {
    ZQSTD::ComponentTrace m_installerTrace{false, nullptr, L"Installer", L"5.0"};
    ModuleScope m_runtime{[] {
                              ZQSTD_Initialize();
                              ZQSTD::TraceVersions(OptionNames());
                          },
                          ZQSTD_Deinitialize};
    ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ModuleScope m_certificates{ZQCERTUTIL_Initialize, ZQCERTUTIL_Deinitialize};
    ModuleScope m_settings{ZQPRSS_Init, ZQPRSS_Deinit};
    ModuleScope m_security{ZQSECINST_Initialize, ZQSECINST_Deinitialize};
    AutoZqdbInit m_database;
};

/// There is no COM to start here, but whoever reads the log of a SQL Server run expects its two lines.
class DcomLines {
public:
    DcomLines() { LogMessage(L"Initializing DCOM...OK\n"); }
    DcomLines(const DcomLines&) = delete;
    DcomLines& operator=(const DcomLines&) = delete;
    ~DcomLines() { LogMessage(L"Deinitializing DCOM...OK\n"); }
};

void Run(wchar_t** argv, const OutputCheck& outputs, std::optional<DcomLines>& dcom) {
    LogMessage(L"Checking arguments...");
    ConnData data = ParseOptions(argv, outputs);
    LogMessage(L"OK\n");

    LogMessage(L"Initializing basic libraries...");
    const BasicLibraries libraries;
    LogMessage(L"OK\n");

    CheckMode(data);
    CompleteConnData(data);
    if (data.m_wstrType.empty() || data.m_wstrType == ZQDB::kDbTypeSqlServer)
        dcom.emplace();
    Process(data);
}

/// Where the progress lines go: to the log, else standard output, else standard error, else nowhere, as the check
/// keeps each from a file that the run must not write into.
const wchar_t* LinesTarget(const OutputCheck& outputs, wchar_t** argv) {
    if (const wchar_t* log = ZQSTD::FindCmdLineValue(L"logfile", argv); !ZQSTD::IsEmpty(log) && outputs.opensLog)
        return log;
    if (outputs.writesStandardOutput)
        return nullptr;
    return outputs.writesStandardError ? kStandardError : kNowhere;
}

/// What is written to a standard stream without the log (the usage text, what cannot be written and why) stays off
/// a stream that the check found on such a file.
void KeepToTheirStreams(const OutputCheck& outputs) {
    if (!outputs.writesStandardOutput)
        platform::LeaveStreamUnwritten(kStandardOutputDescriptor);
    if (!outputs.writesStandardError)
        platform::LeaveStreamUnwritten(kStandardErrorDescriptor);
}

/// Keeps every trace of the run, the installer's too, off the files that the other outputs reach, the log's among
/// them now that it is open.
void KeepTheTraceApart(const OutputCheck& outputs, wchar_t** argv) {
    std::vector<ZQSTD::OtherOutput> others = outputs.traceKeptFrom;
    const std::optional<platform::FileId> lines = ZQUT::LinesFile();
    const auto isLines = [&](const ZQSTD::OtherOutput& other) {
        return platform::FileId{other.device, other.inode} == *lines;
    };
    // Where the lines go to a standard stream, its file is among the others already.
    if (lines && std::none_of(others.begin(), others.end(), isLines))
        others.push_back(
            {lines->device, lines->inode,
             ZQSTD::Format(L"the log file '%ls'", ZQSTD::OrEmpty(ZQSTD::FindCmdLineValue(L"logfile", argv)))});
    ZQSTD::TraceInfo::Instance().KeepApartFrom(others);
}

int ExitCodeOf(ZQERR::Error* error) {
    return error->GetId() != 0 ? kExitFailure : kExitUsage;
}

/// For what fails before there is a message log.
int ReportStartFailure(ZQERR::Error* error) {
    platform::WriteFailureOutput(ZQSTD::WideToAnsi(FailureLine(error)));
    return ExitCodeOf(error);
}

}  // namespace
}  // namespace DBEXEC2

int ZQVT_Main(int argc, wchar_t** argv) {
    using namespace DBEXEC2;
    const ModuleScope runtime(ZQSTD_Initialize, ZQSTD_Deinitialize);
    const ModuleScope params(ZQPAR_Initialize, ZQPAR_Deinitialize);
    const ModuleScope tool([] { ZQINITMAIN::CInitMainUt_Init(kProduct, kVersion); }, ZQINITMAIN::CInitMainUt_Deinit);
    ZQSTD_SetCurrentDirToExeDir();
    ZQINITMAIN::ServerUtil_InitFco();
    using ZQCLOUDSTG_LOCS::SetupCloudStorages;
    const SetupCloudStorages cloud{SetupCloudStorages::CDefDeinitializer()};
    // Before anything is written, the usage text too: no output may go into another, nor into the script.
    const ZQSTD::TraceSettings traceSettings = ZQSTD::GetTraceInfo(true, argv, kProduct, kVersion);
    const OutputCheck outputs = CheckOutputs(argv, traceSettings.file);
    KeepToTheirStreams(outputs);
    if (argc <= 1 || ZQSTD::FindCmdLineOption(L"?", argv) >= 0) {
        PrintUsage();
        return kExitUsage;
    }
    ZQUT::SetLog(ZQUT::CreateZqUtLogFile(LinesTarget(outputs, argv)));
    const ZQSTD::ScopeExit closeLog([] { ZQUT::SetLog(nullptr); });
    KeepTheTraceApart(outputs, argv);
    std::optional<ZQSTD::ComponentTrace> trace;
    if (outputs.trace == OutputCheck::TracePlace::AtItsName)
        trace.emplace(traceSettings);
    else
        trace.emplace(traceSettings, outputs.traceMeets);
    std::optional<DcomLines> dcom;
    try {
        Run(argv, outputs, dcom);
        return kExitSuccess;
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(DBEXEC2::kModule);
        LogMessage(FailureLine(error), true);
        return ExitCodeOf(error);
    }
}

int main(int argc, char** argv) try {
    // Before anything opens a file: only what the caller passed may be written to as a descriptor.
    platform::NoteStartingDescriptors();
    platform::UseUserLocale();
    DBEXEC2::Arguments arguments(argc, argv);
    platform::ReserveStandardStreams();
    // While the process has one thread: the console watcher, started next, reads the environment.
    ZQDB::PrepareEnvironment();
    ZQSTD_InitCommandLine(argc, arguments.Get());
    ZQSTD::InitLlSuffix(ZQSTD::GetArgv());
    const ZQSTD::ModuleScope crashHooks(VEDEZAVE_InstallHooks, VEDEZAVE_RemoveHooks);
    return ZQVT_Main(ZQSTD::GetArgc(), ZQSTD::GetArgv());
} catch (...) {
    return DBEXEC2::ReportStartFailure(ZQERR_CAUGHT());
}

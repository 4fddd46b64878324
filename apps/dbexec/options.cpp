#include "apps/dbexec/options.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "apps/dbexec/messages.h"
#include "common/utility_log.h"
#include "platform/write_check.h"
#include "server/db/connection_data.h"
#include "server/db/host_text.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud_path.h"
#include "std/io/file.h"
#include "std/io/path.h"
#include "std/startup/command_line.h"
#include "std/trc/secrets.h"

namespace DBEXEC2 {
namespace {

constexpr const wchar_t* kServerExpected = L"SQL Server instance name expected.";

[[noreturn]] void Refuse(const std::wstring& message) {
    ZQUT::LogMessage(message);
    ZQSTD_THROW(ZQSTD::ErrCanceled);
}

std::wstring ServerRefusal(std::wstring_view server, const std::wstring& why) {
    return ZQSTD::Format(L"Invalid server name '%ls': %ls.", std::wstring(server), why);
}

/// REQUIRES: the type that the command line names is in `data` (NamedBeforehand), as what a ':' means depends on it.
void SetServer(ConnData& data, std::wstring_view server) {
    // Its colons would otherwise be read as the one before a port.
    if (ZQDB::IsIPv6Literal(server))
        Refuse(ServerRefusal(server, ZQDB::WhyNoServer(server, data.m_wstrType)));
    const size_t colon = ZQDB::PortSeparator(server, data.m_wstrType);
    data.m_wstrHost = server.substr(0, colon);
    // No host would select the stored settings, and so quite another server.
    if (data.m_wstrHost.empty())
        Refuse(kServerExpected);
    if (colon == std::wstring_view::npos)
        return;
    const std::wstring_view port = server.substr(colon + 1);
    if (const std::wstring why = ZQDB::WhyNoPort(port); !why.empty())
        Refuse(ZQSTD::Format(L"Invalid port value '%ls': %ls.", std::wstring(port), why));
    data.m_nPort = ZQDB::ReadPort(port).value_or(0);
}

void SetType(ConnData& data, std::wstring_view type) {
    if (type != ZQDB::kDbTypeSqlServer && type != ZQDB::kDbTypeMySql && type != ZQDB::kDbTypePostgres)
        Refuse(L"Invalid database server type.");
    data.m_wstrType = type;
}

template <auto field>
void Set(ConnData& data, std::wstring_view value) {
    data.*field = value;
}

struct Option {
    const wchar_t* name;

    /// What a wrong number of parameters is answered with. Null for options that others read, which take any number.
    const wchar_t* wrongCount = nullptr;

    /// Takes the one parameter. Null for an option without one.
    void (*apply)(ConnData&, std::wstring_view) = nullptr;

    /// The parameter is blanked once taken, as the arguments last the whole run.
    bool secret = false;
};

constexpr Option kOptions[] = {
    {L"i", L"Input file name expected.", Set<&ConnData::m_wstrInputFile>},
    {L"b", L"extra parameter."},
    {L"o", L"Output file name expected.", Set<&ConnData::m_wstrOutputFile>},
    {L"s", kServerExpected, SetServer},
    {L"t", L"database server type is expected.", SetType},
    {L"u", L"user name is expected.", Set<&ConnData::m_wstrLogin>},
    {L"p", L"password name is expected.", Set<&ConnData::m_wstrPassword>, true},
    {L"d", L"Database name expected.", Set<&ConnData::m_wstrDatabase>},
    {L"logfile"},
    {L"-stp"},
    {L"tl"},
    {L"tf"},
};

/// A '/' starts an option only before one of our names, so that absolute paths are parameters.
bool IsOption(const wchar_t* argument) {
    return *argument == L'-' || std::any_of(std::begin(kOptions), std::end(kOptions), [&](const Option& option) {
        return ZQSTD::IsCmdLineOption(argument, option.name);
    });
}

const Option* FindOption(std::wstring_view name) {
    const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const Option& candidate) { return candidate.name == name; });
    return option == std::end(kOptions) ? nullptr : option;
}

bool TakesItsParameters(const Option& option, size_t count) {
    return !option.wrongCount || count == (option.apply ? 1U : 0U);
}

/// Hands each option with the parameters after it to `handle`, in the order given, until it answers false; false
/// then.
template <class Handle>
bool ForEachOption(wchar_t** argv, Handle&& handle) {
    bool accepted = true;
    for (wchar_t** next = argv + 1; accepted && *next;) {
        const wchar_t* name = IsOption(*next) ? *next++ + 1 : L"";
        wchar_t** const parameters = next;
        while (*next && !IsOption(*next))
            ++next;
        accepted = handle(std::wstring_view(name), std::span<wchar_t*>(parameters, next));
    }
    return accepted;
}

/// The script, the result and the server type as ParseOptions takes them, read without a word: so that the outputs
/// can be held against each other before any is opened, and "-s" read by the type that a later "-t" names. The type
/// is not checked here; SetType refuses a wrong one as the options are taken.
ConnData NamedBeforehand(wchar_t** argv) {
    ConnData data;
    ForEachOption(argv, [&](std::wstring_view name, std::span<wchar_t*> parameters) {
        const Option* option = FindOption(name);
        if (!option || !TakesItsParameters(*option, parameters.size()))
            return false;
        if (name == L"i" || name == L"o")
            option->apply(data, parameters.front());
        else if (name == L"t")
            data.m_wstrType = parameters.front();
        return true;
    });
    return data;
}

/// The files that a run writes, and the script, which it must not.
enum class Role { Log, StandardOutput, StandardError, Trace, Result, Script };

/// Two that must not meet, and what the run is refused with when they do. The format takes the names that the user
/// gave, of the log, the result and the script, in the order of the pair.
struct Apart {
    Role first;
    Role second;
    const wchar_t* refusal;
};

/// In the order in which they are told.
constexpr Apart kApart[] = {
    {Role::Log, Role::Script, L"The log file '%ls' is the script '%ls': a log is never written into it"},
    {Role::Log, Role::Result, L"The log file '%ls' is the result file '%ls': a log is never written into it"},
    {Role::StandardOutput, Role::Result,
     L"Standard output is the result file '%ls': the progress lines would be written into it; give them a -logfile"},
    {Role::StandardError, Role::Result,
     L"Standard error is the result file '%ls': its messages would be written into it"},
    {Role::Result, Role::Trace, L"The result file '%ls' is the trace file: a result is never written into it"},
    {Role::Result, Role::Script, L"The result file '%ls' is the script '%ls': a result is never written into it"},
    {Role::Trace, Role::Script, L"The trace file is the script '%ls': a trace is never written into it"},
    {Role::StandardOutput, Role::Script,
     L"Standard output is the script '%ls': the progress lines would be written into it"},
    {Role::StandardError, Role::Script, L"Standard error is the script '%ls': its messages would be written into it"},
};

constexpr size_t kRoles = static_cast<size_t>(Role::Script) + 1;

/// What each output reaches, and the names that the user gave.
struct Outputs {
    std::optional<platform::Reach> reach[kRoles];
    std::wstring name[kRoles];

    const std::optional<platform::Reach>& Of(Role role) const { return reach[static_cast<size_t>(role)]; }
};

std::optional<platform::Reach> ReachOfWritten(const std::wstring& name) {
    return name.empty() ? std::nullopt : platform::ReachOfWriteTarget(ZQSTD_IO::NativePath(name));
}

Outputs FindOutputs(wchar_t** argv, const std::wstring& trace) {
    const ConnData named = NamedBeforehand(argv);
    const wchar_t* const log = ZQSTD::FindCmdLineValue(L"logfile", argv);
    Outputs outputs;
    const auto set = [&](Role role, std::optional<platform::Reach> reach, std::wstring name = {}) {
        outputs.reach[static_cast<size_t>(role)] = std::move(reach);
        outputs.name[static_cast<size_t>(role)] = std::move(name);
    };
    set(Role::Log, ReachOfWritten(ZQSTD::OrEmpty(log)), ZQSTD::OrEmpty(log));
    // Without a log the progress lines go to standard output; standard error takes what a log or standard output
    // does not, and the wait for another run's file.
    if (ZQSTD::IsEmpty(log))
        set(Role::StandardOutput, platform::ReachOfDescriptor(kStandardOutputDescriptor));
    set(Role::StandardError, platform::ReachOfDescriptor(kStandardErrorDescriptor));
    set(Role::Trace, ReachOfWritten(trace));
    // A result in the cloud storage is no file here.
    const std::wstring& result = named.m_wstrOutputFile;
    set(Role::Result, ZQSTD_IO::IsCloudPath(result) ? std::nullopt : ReachOfWritten(result), result);
    const std::wstring& script = named.m_wstrInputFile;
    set(Role::Script, script.empty() ? std::nullopt : platform::ReachOfReadFile(ZQSTD_IO::NativePath(script)), script);
    return outputs;
}

/// The host is known to fit its type only once the type is: a client library reads more into a host than a name, and
/// what it reads can reach another server than the one meant. Without a type CheckMode refuses the run.
bool NamesOneServer(const ConnData& data) {
    if (data.m_wstrHost.empty() || data.m_wstrType.empty())
        return true;
    const std::wstring why = ZQDB::WhyNoServer(data.m_wstrHost, data.m_wstrType);
    if (why.empty())
        return true;
    ZQUT::LogMessage(ServerRefusal(data.m_wstrHost, why));
    return false;
}

/// The line that refuses an option not ours. One typed onto "-p" is a password, shown only as far as the option.
std::wstring UnknownOptionLine(std::wstring_view name) {
    const std::wstring argument = L"-" + std::wstring(name);
    if (!ZQSTD::HoldsPasswordAfterOption(argument))
        return ZQSTD::Format(L"Unknown command line parameter '%ls'", name);
    return ZQSTD::Format(L"Unknown command line parameter '%ls': the password goes after -p as a word of its own",
                         ZQSTD::MaskedArgument(argument).substr(1));
}

/// Taken once, for every numbered result to be held against by what its name leads to.
void KeepApart(ConnData& data, const OutputCheck& outputs) {
    const auto keep = [&](std::optional<platform::FileId> file, std::wstring name) {
        if (!file)
            return;
        data.m_keptApart.push_back(*file);
        data.m_keptApartNames.push_back(std::move(name));
    };
    keep(ZQUT::LinesFile(),
         data.m_wstrLogFile.empty() ? L"standard output" : ZQSTD::Format(L"the log file '%ls'", data.m_wstrLogFile));
    keep(platform::RegularFileOf(kStandardErrorDescriptor), L"standard error");
    keep(ZQSTD::TraceFile(), L"the trace file");
    keep(outputs.script, ZQSTD::Format(L"the script '%ls'", data.m_wstrInputFile));
}

void CheckArgument(bool condition) {
    if (condition)
        return;
    PrintUsage();
    ThrowLocalized(ZQSTD::ErrUnspecified, L"Incorrect format of dbexec2 command line.");
}

}  // namespace

/// Enters options into a record, one at a time.
class CHandler {
public:
    explicit CHandler(ConnData& data) : m_data(data) {}

    /// False when the option was refused; the reason has been printed.
    bool operator()(std::wstring_view name, std::span<wchar_t*> parameters) try {
        const Option* option = FindOption(name);
        if (!option)
            Refuse(UnknownOptionLine(name));
        if (!TakesItsParameters(*option, parameters.size()))
            Refuse(option->wrongCount);
        if (option->apply)
            option->apply(m_data, parameters.front());
        if (option->secret)
            std::fill_n(parameters.front(), std::char_traits<wchar_t>::length(parameters.front()), L'*');
        return true;
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule);
        return false;
    }

private:
    ConnData& m_data;
};

OutputCheck CheckOutputs(wchar_t** argv, const std::wstring& trace) {
    const Outputs outputs = FindOutputs(argv, trace);
    for (const Apart& apart : kApart) {
        const std::optional<platform::Reach>& first = outputs.Of(apart.first);
        const std::optional<platform::Reach>& second = outputs.Of(apart.second);
        if (!first || !second || !platform::Meet(*first, *second))
            continue;
        // The names that the refusal tells, in the order of the pair.
        std::vector<std::wstring> names;
        for (const Role role : {apart.first, apart.second}) {
            if (role == Role::Log || role == Role::Result || role == Role::Script)
                names.push_back(outputs.name[static_cast<size_t>(role)]);
        }
        names.resize(2);
        return {.refusal = ZQSTD::Format(apart.refusal, names[0], names[1]),
                .opensLog = apart.first != Role::Log,
                .startsTrace = apart.first != Role::Trace,
                .linesToStandardError = apart.first == Role::StandardOutput && apart.second == Role::Script,
                .script = {}};
    }
    const std::optional<platform::Reach>& script = outputs.Of(Role::Script);
    OutputCheck none;
    none.script = script && script->keeps ? script->node : std::nullopt;
    return none;
}

ConnData ParseOptions(wchar_t** argv, const OutputCheck& outputs) {
    ConnData data;
    data.m_wstrType = NamedBeforehand(argv).m_wstrType;
    CHandler handler(data);
    const bool accepted = ForEachOption(argv, handler);
    if (!accepted || !NamesOneServer(data) || data.m_wstrInputFile.empty()) {
        ZQUT::LogMessage(L"\n");
        PrintUsage();
        ZQSTD_THROW(ZQSTD::ErrCanceled);
    }
    data.m_bFromSettings = data.m_wstrHost.empty();
    // Known now, before any batch has changed the database.
    if (!outputs.refusal.empty())
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadParameter, L"%ls", outputs.refusal);
    const wchar_t* const log = ZQSTD::FindCmdLineValue(L"logfile", argv);
    data.m_wstrLogFile = log ? log : L"";
    if (!data.m_wstrOutputFile.empty())
        ZQSTD::CheckTargetFile(data.m_wstrOutputFile);
    KeepApart(data, outputs);
    return data;
}

void CheckMode(const ConnData& data) {
    CheckArgument(data.m_wstrDatabase.empty() == data.m_bFromSettings);
    CheckArgument(data.m_wstrType.empty() == data.m_bFromSettings);
}

}  // namespace DBEXEC2

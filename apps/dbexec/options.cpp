#include "apps/dbexec/options.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "apps/dbexec/messages.h"
#include "apps/dbexec/result_files.h"
#include "common/utility_log.h"
#include "platform/file_system.h"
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

/// The refusal of the port of `server`, told of the port as it is shown: with a password typed into the server hidden
/// ("app:+x@db" gives '***@db'), so that the character it names is none of the password's.
std::wstring PortRefusal(std::wstring_view server, std::wstring_view type) {
    const std::wstring shown = ZQSTD::MaskedValue(server);
    const size_t colon = ZQDB::PortSeparator(shown, type);
    const std::wstring port = colon == shown.npos ? L"***" : shown.substr(colon + 1);
    const std::wstring why = ZQDB::WhyNoPort(port);
    return ZQSTD::Format(L"Invalid port value '%ls': %ls.", port, why.empty() ? ZQDB::WhyNoPort(L"***") : why);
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
    if (!ZQDB::WhyNoPort(port).empty())
        Refuse(PortRefusal(server, data.m_wstrType));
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

    /// The parameter is text of our own syntax that may hold a secret (a URL's password, a "password=" part): those
    /// are hidden in every line that repeats it, a server's message among them.
    bool typed = false;
};

constexpr Option kOptions[] = {
    {L"i", L"Input file name expected.", Set<&ConnData::m_wstrInputFile>},
    {L"b", L"extra parameter."},
    {L"o", L"Output file name expected.", Set<&ConnData::m_wstrOutputFile>},
    {L"s", kServerExpected, SetServer, false, true},
    {L"t", L"database server type is expected.", SetType},
    {L"u", L"user name is expected.", Set<&ConnData::m_wstrLogin>, false, true},
    {L"p", L"password name is expected.", Set<&ConnData::m_wstrPassword>, true},
    {L"d", L"Database name expected.", Set<&ConnData::m_wstrDatabase>, false, true},
    {L"logfile"},
    {L"-stp"},
    {L"tl"},
    {L"tf"},
};

constexpr auto kOptionNames = [] {
    std::array<std::wstring_view, std::size(kOptions)> names;
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = kOptions[i].name;
    return names;
}();

/// A '/' starts an option only before one of our names, so that absolute paths are parameters.
bool IsOption(const wchar_t* argument) {
    return ZQSTD::IsOptionArgument(argument, kOptionNames);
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
/// is not checked here; SetType refuses a wrong one as the options are taken. An option that ParseOptions would
/// refuse, or "-?", is passed over, so that the usage text that follows it is held apart from the script too.
ConnData NamedBeforehand(wchar_t** argv) {
    ConnData data;
    ForEachOption(argv, [&](std::wstring_view name, std::span<wchar_t*> parameters) {
        const Option* option = FindOption(name);
        if (!option || !TakesItsParameters(*option, parameters.size()))
            return true;
        if (name == L"i" || name == L"o")
            option->apply(data, parameters.front());
        else if (name == L"t")
            data.m_wstrType = parameters.front();
        return true;
    });
    return data;
}

/// The files that a run writes, and the script, which it reads; in the order in which a refusal names them.
enum class Role { Result, Log, Trace, StandardOutput, StandardError, Script };

constexpr size_t kRoles = static_cast<size_t>(Role::Script) + 1;

/// What each output reaches, and how a refusal names it.
struct Outputs {
    std::optional<platform::Reach> reach[kRoles];
    std::wstring shown[kRoles];
    /// As "-o" gave it, for the numbered names beside it.
    std::wstring resultName;

    const std::optional<platform::Reach>& Of(Role role) const { return reach[static_cast<size_t>(role)]; }
    const std::wstring& Shown(Role role) const { return shown[static_cast<size_t>(role)]; }
};

std::optional<platform::Reach> ReachOfWritten(const std::wstring& name, platform::WriteStart start) {
    return name.empty() ? std::nullopt : platform::ReachOfWriteTarget(ZQSTD_IO::NativePath(name), start);
}

std::wstring Named(const wchar_t* what, const std::wstring& name) {
    return ZQSTD::Format(L"the %ls '%ls'", what, name);
}

/// Standard output is an output whether or not a log takes the progress lines: the usage text and the prompts for a
/// login go there, and so do the lines when the log cannot be written.
Outputs FindOutputs(wchar_t** argv, const std::wstring& trace) {
    const ConnData named = NamedBeforehand(argv);
    const std::wstring log = ZQSTD::OrEmpty(ZQSTD::FindCmdLineValue(L"logfile", argv));
    Outputs outputs;
    const auto set = [&](Role role, std::optional<platform::Reach> reach, std::wstring shown) {
        outputs.reach[static_cast<size_t>(role)] = std::move(reach);
        outputs.shown[static_cast<size_t>(role)] = std::move(shown);
    };
    // A result in the cloud storage is no file here.
    const std::wstring& result = named.m_wstrOutputFile;
    outputs.resultName = result;
    set(Role::Result,
        ZQSTD_IO::IsCloudPath(result) ? std::nullopt : ReachOfWritten(result, platform::WriteStart::Truncate),
        Named(L"result file", result));
    set(Role::Log, ReachOfWritten(log, platform::WriteStart::Append), Named(L"log file", log));
    set(Role::Trace, ReachOfWritten(trace, platform::WriteStart::Append), Named(L"trace file", trace));
    set(Role::StandardOutput, platform::ReachOfDescriptor(kStandardOutputDescriptor), L"standard output");
    set(Role::StandardError, platform::ReachOfDescriptor(kStandardErrorDescriptor), L"standard error");
    const std::wstring& script = named.m_wstrInputFile;
    set(Role::Script, script.empty() ? std::nullopt : platform::ReachOfReadFile(ZQSTD_IO::NativePath(script)),
        Named(L"script", script));
    return outputs;
}

/// Two outputs that reach one file, and the line that says why what they write there would not stay whole.
struct Clash {
    Role first;
    Role second;
    std::wstring line;
};

std::wstring ClashLine(const std::wstring& first, const std::wstring& second, const std::wstring& why) {
    std::wstring line = first + L" and " + second + L" are one file: " + why;
    line.front() = static_cast<wchar_t>(std::towupper(line.front()));
    return line;
}

constexpr const wchar_t* kResultAlone = L"a result file holds its document alone";

/// What a refusal adds where the system would not tell whether the two are one open file (`2>&1`), which may run.
const wchar_t* UnlessOneOpenFile(const platform::Reach& one, const platform::Reach& other) {
    if (platform::CompareOpenFiles(one, other) != platform::OpenFiles::Unknown)
        return L"";
    return L", unless they are one open file (2>&1), which the system does not let this run find out";
}

/// Why `first` and `second` may not both be written, or empty when they may. Two that reach one file run only where
/// neither can write over or cut the other: they are one open file, which they write at one place in turn, or each
/// appends. Nothing is written into the script. A result is a document written from its start, which nothing may be
/// mixed into, even at its end: it shares its file only with standard output, when it is standard output's own open
/// file (`-o /dev/stdout`), which takes the progress lines in turn with the documents.
std::wstring WhyTheyClash(const Outputs& outputs, Role first, Role second) {
    const std::optional<platform::Reach>& one = outputs.Of(first);
    const std::optional<platform::Reach>& other = outputs.Of(second);
    if (!one || !other || !platform::Meet(*one, *other))
        return {};
    if (first == Role::Script || second == Role::Script)
        return L"nothing is ever written into the script";
    const std::optional<platform::Reach>& standardOutput = outputs.Of(Role::StandardOutput);
    const bool result = first == Role::Result || second == Role::Result;
    if (platform::AreOneOpenFile(*one, *other) &&
        (!result || (standardOutput && platform::AreOneOpenFile(*one, *standardOutput))))
        return {};
    if (result)
        return kResultAlone + std::wstring(UnlessOneOpenFile(*one, *other));
    if (one->appends && other->appends)
        return {};
    return ZQSTD::Format(L"%ls does not append (>>), and would write over what the other wrote there%ls",
                         outputs.Shown(one->appends ? second : first), UnlessOneOpenFile(*one, *other));
}

/// The writers that could write into a result of an earlier run, which they would reach at its file.
constexpr Role kWriters[] = {Role::Log, Role::Trace, Role::StandardOutput, Role::StandardError};

/// A pipe, which a standard stream often is, keeps what is written too, but is never an earlier result.
bool ReachesAFileThatStands(const Outputs& outputs, Role writer) {
    const std::optional<platform::Reach>& reach = outputs.Of(writer);
    if (!reach || !reach->node || !reach->keeps)
        return false;
    if (writer == Role::StandardOutput)
        return platform::RegularFileOf(kStandardOutputDescriptor).has_value();
    if (writer == Role::StandardError)
        return platform::RegularFileOf(kStandardErrorDescriptor).has_value();
    return true;
}

/// A result at a regular file, or at a name where nothing stands yet, has the numbered names beside it; a pipe, a
/// device or a descriptor takes every result itself.
bool HasNumberedNames(const std::optional<platform::Reach>& result) {
    return result && !result->descriptor && (!result->node || (result->keeps && !result->appends));
}

/// The results of an earlier run that this one would write over: the numbered names beside the result up to the
/// first where nothing stands, by the file that each leads to. Looked for only where a writer reaches a file that
/// stands already, as only such a writer can meet one, so that a run whose streams go to a terminal or a pipe pays
/// nothing for them.
std::vector<std::pair<platform::FileId, std::wstring>> FindEarlierResults(const Outputs& outputs) {
    std::vector<std::pair<platform::FileId, std::wstring>> earlier;
    if (!HasNumberedNames(outputs.Of(Role::Result)) ||
        std::none_of(std::begin(kWriters), std::end(kWriters),
                     [&](Role writer) { return ReachesAFileThatStands(outputs, writer); }))
        return earlier;
    for (int32_t number = 1;; ++number) {
        const std::wstring name = ResultFileName(outputs.resultName, number);
        platform::FileStatus status;
        if (platform::GetFileStatus(ZQSTD_IO::NativePath(name), platform::Links::Follow, status) != platform::kSuccess)
            return earlier;
        earlier.emplace_back(status.id, Named(L"result file", name));
    }
}

/// `earlier` is what FindEarlierResults found.
std::vector<Clash> FindClashes(const Outputs& outputs,
                               const std::vector<std::pair<platform::FileId, std::wstring>>& earlier) {
    std::vector<Clash> clashes;
    for (size_t first = 0; first < kRoles; ++first) {
        for (size_t second = first + 1; second < kRoles; ++second) {
            const auto one = static_cast<Role>(first);
            const auto other = static_cast<Role>(second);
            const std::wstring why = WhyTheyClash(outputs, one, other);
            if (!why.empty())
                clashes.push_back({one, other, ClashLine(outputs.Shown(one), outputs.Shown(other), why)});
        }
    }
    // An earlier result is never written through a descriptor, so no writer shares it as one open file.
    for (const auto& [file, shown] : earlier) {
        for (const Role writer : kWriters) {
            if (outputs.Of(writer) && outputs.Of(writer)->node == file)
                clashes.push_back({Role::Result, writer, ClashLine(shown, outputs.Shown(writer), kResultAlone)});
        }
    }
    return clashes;
}

bool ClashesWith(const std::vector<Clash>& clashes, Role role, std::initializer_list<Role> others) {
    return std::any_of(clashes.begin(), clashes.end(), [&](const Clash& clash) {
        const auto among = [&](Role one) { return std::find(others.begin(), others.end(), one) != others.end(); };
        return (clash.first == role && among(clash.second)) || (clash.second == role && among(clash.first));
    });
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

/// The line that refuses an option not ours. One typed onto "-p" is a password, shown only as far as the option, and
/// so is the value of another tool's "--password=...".
std::wstring UnknownOptionLine(std::wstring_view name) {
    const std::wstring argument = L"-" + std::wstring(name);
    if (!ZQSTD::HoldsPasswordAfterOption(argument))
        return ZQSTD::Format(L"Unknown command line parameter '%ls'", ZQSTD::MaskedArgument(argument).substr(1));
    return ZQSTD::Format(L"Unknown command line parameter '%ls': the password goes after -p as a word of its own",
                         ZQSTD::MaskedArgument(argument).substr(1));
}

/// Taken once, for every result to be held against by what its name leads to when it opens.
void KeepApart(ConnData& data, const OutputCheck& outputs) {
    const auto keep = [&](std::optional<platform::FileId> file, std::wstring name) {
        if (!file)
            return;
        data.m_keptApart.push_back(*file);
        data.m_keptApartNames.push_back(std::move(name));
    };
    keep(ZQUT::LinesFile(),
         data.m_wstrLogFile.empty() ? L"standard output" : ZQSTD::Format(L"the log file '%ls'", data.m_wstrLogFile));
    // With a log, standard output still takes the usage text and the prompts.
    if (!data.m_wstrLogFile.empty())
        keep(platform::KeepingNodeOf(kStandardOutputDescriptor), L"standard output");
    keep(platform::KeepingNodeOf(kStandardErrorDescriptor), L"standard error");
    keep(ZQSTD::TraceFile(), L"the trace file");
    keep(outputs.script, ZQSTD::Format(L"the script '%ls'", data.m_wstrInputFile));
}

/// The trace may hold secrets, and whoever reads another output reads its file: the trace goes into no file that
/// another output reaches, even where both append. Where its name meets one, it starts beside the name, and its first
/// line says which it met: the refusal's line where the two are refused. The files that the others reach are kept
/// from it at its open too (ZQSTD::TraceInfo::KeepApartFrom), where a descriptor on one, which has no name beside it,
/// gives no trace, and where what stands at the name is judged once more, as the open finds it.
void PlaceTheTrace(const Outputs& outputs, const std::vector<std::pair<platform::FileId, std::wstring>>& earlier,
                   const std::vector<Clash>& clashes, OutputCheck& check) {
    const std::optional<platform::Reach>& trace = outputs.Of(Role::Trace);
    for (size_t role = 0; role < kRoles; ++role) {
        const std::optional<platform::Reach>& other = outputs.reach[role];
        if (role != static_cast<size_t>(Role::Trace) && other && other->node && other->keeps)
            check.traceKeptFrom.push_back({other->node->device, other->node->inode, outputs.shown[role]});
    }
    for (const auto& [file, shown] : earlier)
        check.traceKeptFrom.push_back({file.device, file.inode, shown});
    if (!trace || trace->descriptor)
        return;
    const auto clash = std::find_if(clashes.begin(), clashes.end(), [](const Clash& one) {
        return one.first == Role::Trace || one.second == Role::Trace;
    });
    if (clash != clashes.end()) {
        check.traceMeets = clash->line;
    } else {
        for (size_t role = 0; role < kRoles && check.traceMeets.empty(); ++role) {
            const std::optional<platform::Reach>& other = outputs.reach[role];
            if (role != static_cast<size_t>(Role::Trace) && other && platform::Meet(*trace, *other))
                check.traceMeets = outputs.Shown(Role::Trace) + L" and " + outputs.shown[role] + L" are one file";
        }
    }
    if (check.traceMeets.empty())
        return;
    check.trace = OutputCheck::TracePlace::Beside;
    check.traceMeets.front() = static_cast<wchar_t>(std::towlower(check.traceMeets.front()));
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
        if (option->typed)
            for (const wchar_t* parameter : parameters)
                ZQSTD::HideTypedSecrets(parameter);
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

std::span<const std::wstring_view> OptionNames() {
    return kOptionNames;
}

OutputCheck CheckOutputs(wchar_t** argv, const std::wstring& trace) {
    const Outputs outputs = FindOutputs(argv, trace);
    const std::vector<std::pair<platform::FileId, std::wstring>> earlier = FindEarlierResults(outputs);
    const std::vector<Clash> clashes = FindClashes(outputs, earlier);
    OutputCheck check;
    PlaceTheTrace(outputs, earlier, clashes, check);
    if (clashes.empty()) {
        const std::optional<platform::Reach>& script = outputs.Of(Role::Script);
        check.script = script && script->keeps ? script->node : std::nullopt;
        if (const std::optional<platform::Reach>& result = outputs.Of(Role::Result))
            check.resultDescriptor = result->descriptor;
        return check;
    }
    check.refusal = clashes.front().line;
    // The refusal itself must leave every file whole: nothing of the run goes into the script or a result, where the
    // user keeps what a run wrote.
    using enum Role;
    check.opensLog = !ClashesWith(clashes, Log, {Result, Script});
    check.writesStandardOutput = !ClashesWith(clashes, StandardOutput, {Result, Script});
    check.writesStandardError = !ClashesWith(clashes, StandardError, {Result, Script});
    return check;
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
        CheckResultFiles(data.m_wstrOutputFile);
    KeepApart(data, outputs);
    data.m_resultDescriptor = outputs.resultDescriptor;
    return data;
}

void CheckMode(const ConnData& data) {
    CheckArgument(data.m_wstrDatabase.empty() == data.m_bFromSettings);
    CheckArgument(data.m_wstrType.empty() == data.m_bFromSettings);
}

}  // namespace DBEXEC2

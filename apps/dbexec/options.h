#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/dbexec/conn_data.h"
#include "platform/file_system.h"
#include "std/trc/tracer.h"

namespace DBEXEC2 {

/// The names of the tool's options, without their '-' or '/': what ZQSTD::IsOptionArgument takes for an option, for
/// the parser and for the masking of the password alike. Constant data, so that it serves before static constructors
/// run.
std::span<const std::wstring_view> OptionNames();

/// What the one check of a run's outputs found, before any of them is opened. A refused run writes nothing into the
/// script, the result or an earlier result that it would write over: not its log, not its trace, not its refusal.
struct OutputCheck {
    /// Where the trace goes: at its name, where no other output reaches, as far as its open then finds; beside it, in
    /// a new owner-only file, where its file meets another output of the run (`traceMeets` says which).
    enum class TracePlace { AtItsName, Beside };

    /// Why the run may not go on, naming the two that meet; empty when none do.
    std::wstring refusal;
    /// False when the log would land in the script or a result: it is not opened.
    bool opensLog = true;
    TracePlace trace = TracePlace::AtItsName;
    /// For TracePlace::Beside, the line that tells which output the trace's file meets.
    std::wstring traceMeets;
    /// The files that the other outputs reach, which the trace's open keeps apart from, whatever its name leads to
    /// then; the log's file is added once the log is open.
    std::vector<ZQSTD::OtherOutput> traceKeptFrom;
    /// False when the stream is on the script or a result: nothing is written to it, the lines and the refusal
    /// among them included. Without a log, the lines then go to standard error, and where that is such a file too,
    /// nowhere: the exit code alone tells.
    bool writesStandardOutput = true;
    bool writesStandardError = true;
    /// The script's file, which no numbered result may go into either.
    std::optional<platform::FileId> script;
    /// The descriptor that the result leads to, whose sharing of a file with the other outputs was judged here.
    std::optional<int> resultDescriptor;
};

/// Holds every output of the run against every other by one rule, by what each reaches and not by how it is spelled:
/// the result (any spelling, a descriptor by the file that it is open on), the log, the trace at `trace` (its file by
/// the settings, empty when there is none), standard output, standard error, and the script, which is read. Two that
/// reach one file may both be written only where neither can write over or cut the other: they are one open file, or
/// each of them appends and none empties it. Nothing may be written into the script, and a result shares its file
/// only with standard output's own open file (`-o /dev/stdout`), which takes the lines in turn, as meant. The numbered
/// results that stand from an earlier run, up to the first missing one, are held as results against the log, the
/// trace and the standard streams, as this run would write over them.
OutputCheck CheckOutputs(wchar_t** argv, const std::wstring& trace);

/// Reads the null-terminated arguments, and blanks the password among them once the record holds it. When one is
/// refused or no script is named, it says so, prints the usage text and throws ZQSTD 1199. Two outputs that meet
/// (`outputs`), and a result that cannot be written for a reason known before any batch runs, throw with a line that
/// names them. Call it once the log and the trace are open: the files that no numbered result may go into are taken
/// then.
ConnData ParseOptions(wchar_t** argv, const OutputCheck& outputs);

/// With "-s" a run needs "-t" and "-d", and without it takes neither. Otherwise this prints the usage text and throws.
void CheckMode(const ConnData& data);

}  // namespace DBEXEC2

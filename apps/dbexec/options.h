#pragma once

#include <optional>
#include <string>

#include "apps/dbexec/conn_data.h"
#include "platform/file_system.h"

namespace DBEXEC2 {

/// What the one check of a run's outputs found, before any of them is opened.
struct OutputCheck {
    /// Why the run may not go on, naming the two that meet; empty when none do.
    std::wstring refusal;
    /// False when the log would land in the script or the result: it is not opened, and its lines go to the console.
    bool opensLog = true;
    /// False when the trace would be written into the script, or another output other than the result (which the
    /// refused run never opens) would write over it: it is not started.
    bool startsTrace = true;
    /// The lines would go to standard output, which is the script: they, the refusal among them, go to standard error
    /// instead.
    bool linesToStandardError = false;
    /// The script's file, which no numbered result may go into either.
    std::optional<platform::FileId> script;
};

/// Holds every output of the run against every other by one rule, by what each reaches and not by how it is spelled:
/// the result (any spelling, a descriptor by the file that it is open on), the log, the trace at `trace` (its file by
/// the settings, empty when there is none), standard output, standard error, and the script, which is read. Two that
/// reach one file may both be written only where neither can write over or cut the other: they are one open file, or
/// each of them appends and none empties it. Nothing may be written into the script, and a result shares its file
/// only with standard output's own open file (`-o /dev/stdout`), which takes the lines in turn, as meant.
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

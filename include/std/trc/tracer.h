#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "std/base/object.h"
#include "std/trc/trace.h"

namespace ZQSTD {

/// Takes the trace's lines in place of its files. It must not trace.
class TraceQueueSink : public ZQBase {
public:
    virtual void Write(int level, const wchar_t* line) = 0;
    virtual void Flush() = 0;
};

/// Another output of the process, by the file that it reaches, and the words that name it ("the log file 'run.log'").
struct OtherOutput {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::wstring name;
};

/// The process's tracer. Any thread may use it; a line is written before the call returns. No failure of a trace
/// file reaches the caller: the lines are dropped.
class TraceInfo {
public:
    /// It exists for the whole life of the process, and closes its files at exit.
    static TraceInfo& Instance();

    /// Closes the current file, then appends messages up to `level` to `file`, which may be null or empty: into a
    /// file of the user's with one name that group and others may neither read nor write and that no other output
    /// reaches (KeepApartFrom), judged as it opens (platform::OpenPrivateLogFile); else into a new owner-only file
    /// beside it, as StartTraceBeside.
    void StartTrace(int level, const wchar_t* file);
    /// As StartTrace, into a new owner-only file beside `file`, "t-Ab3xYz.log" beside "t.log", leaving what stands at
    /// `file` as it is: for a name that is another output's file. The trace's first line tells that `why` kept it
    /// from the name, and where it went instead, and so does standard error.
    void StartTraceBeside(int level, const wchar_t* file, const std::wstring& why);
    void StopTrace();
    void Flush();

    /// Keeps every trace file that starts from now on off the files that `others` reach, by whatever name or
    /// descriptor it is given: the trace may hold secrets, and another output's file is read by whoever reads that
    /// output. A name that leads to one of them is left as it stands, and the trace goes beside it; a descriptor open
    /// on one gives no trace. Standard error says so either way.
    void KeepApartFrom(const std::vector<OtherOutput>& others);

    /// The regular file that the trace is being written into now, by its main file, as its device and inode, so that
    /// no result lands there; false while there is none.
    bool GetFileIdentity(uint64_t& device, uint64_t& inode);

    /// The level up to which `module` is traced. `*found` tells whether the module has a level of its own.
    int GetModuleLevel(const wchar_t* module, bool* found = nullptr);

    void Trace(int level, const wchar_t* module, const wchar_t* format, TraceArgList args);

    /// Gives `module` a level of its own; a negative one takes it away again.
    void SetModuleLevel(const std::wstring& module, int level);

    /// Once the current file exceeds `bytes`, the trace goes on in its twin: ".part1" and ".part2" before the
    /// extension take turns, and the name must carry one of them.
    void SetSizeLimit(uint64_t bytes);

    /// A further file, `baseName` with a part marker in the temporary folder, that stays open until exit or
    /// CloseOutputs. A `sizeLimit` of 0 is none.
    void AddOutput(int level, const std::wstring& baseName, uint64_t sizeLimit);
    void CloseOutputs();

    /// Null removes the sink.
    void SetQueueSink(TraceQueueSink* sink);

private:
    TraceInfo();

    class State;
    std::unique_ptr<State> m_state;
};

/// Traces the account under which the process runs.
void TraceUserName(int level);

/// Gives that account's name. Always false: no thread has an identity of its own here.
bool GetCurrentUserName(std::wstring& name);

}  // namespace ZQSTD

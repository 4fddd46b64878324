#include "std/trc/tracer.h"

#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <optional>

#include "platform/process.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/startup/command_line.h"
#include "std/trc/trace_file.h"
#include "std/trc/trace_text.h"

namespace ZQSTD {
namespace {

using details::TraceFile;

bool FlushesEachLine() {
    return !IsUnitTestEnv() || OrEmpty(ZQSTD_GetEnv(L"ZQFH_FORCE_FLUSH_TRACES")) == std::wstring_view(L"1");
}

struct Output {
    Output(int outputLevel, const std::wstring& path)
        : level(outputLevel), file(path, TraceFile::Opening::Replace, FlushesEachLine()) {}

    int level;
    TraceFile file;
};

void CloseAtExit() {
    TraceInfo& tracer = TraceInfo::Instance();
    tracer.StopTrace();
    tracer.CloseOutputs();
    tracer.SetQueueSink(nullptr);
}

}  // namespace

class TraceInfo::State {
public:
    /// `lines` are one record, which a file gets in one write.
    void Write(int level, const details::TraceLines& lines) {
        if (sink) {
            for (const std::wstring& line : lines)
                sink->Write(level, line.c_str());
            return;
        }
        if (file && fileLevel >= level)
            file->WriteRecord(lines);
        for (Output& output : outputs) {
            if (output.level >= level)
                output.file.WriteRecord(lines);
        }
    }

    /// REQUIRES: `mutex`.
    void Start(int level, const wchar_t* path, TraceFile::Opening opening, const std::wstring& why) {
        Stop();
        started = true;
        fileLevel = level;
        if (sink) {
            for (const std::wstring& line : details::OpeningLines())
                sink->Write(0, line.c_str());
        } else if (!IsEmpty(path)) {
            file.emplace(path, opening, FlushesEachLine(), why, keptApart);
        }
        UpdateLevels();
    }

    void Stop() {
        if (sink && started) {
            sink->Write(0, details::ClosingLine().c_str());
            sink->Flush();
        }
        started = false;
        fileLevel = 0;
        file.reset();
    }

    void UpdateLevels() {
        maxLevel = fileLevel;
        for (const Output& output : outputs)
            maxLevel = std::max(maxLevel, output.level);
        int highest = maxLevel;
        for (const auto& [module, level] : moduleLevels)
            highest = std::max(highest, level);
        details::g_highestTraceLevel = highest;
    }

    // Recursive: the terminate path flushes the trace, and may be taken while a line is being written.
    std::recursive_mutex mutex;
    bool started = false;
    int fileLevel = 0;
    int maxLevel = 0;
    std::optional<TraceFile> file;
    TraceFile::KeptApart keptApart;
    std::list<Output> outputs;
    std::map<std::wstring, int, std::less<>> moduleLevels;
    CAutoPtr<TraceQueueSink> sink;
};

TraceInfo::TraceInfo() : m_state(std::make_unique<State>()) {
    std::atexit(CloseAtExit);
}

TraceInfo& TraceInfo::Instance() {
    static TraceInfo* const tracer = new TraceInfo;
    return *tracer;
}

void TraceInfo::StartTrace(int level, const wchar_t* file) {
    const std::lock_guard lock(m_state->mutex);
    m_state->Start(level, file, TraceFile::Opening::Append, {});
}

void TraceInfo::StartTraceBeside(int level, const wchar_t* file, const std::wstring& why) {
    const std::lock_guard lock(m_state->mutex);
    m_state->Start(level, file, TraceFile::Opening::Beside, why);
}

void TraceInfo::KeepApartFrom(const std::vector<OtherOutput>& others) {
    TraceFile::KeptApart keptApart;
    for (const OtherOutput& other : others) {
        keptApart.files.push_back({other.device, other.inode});
        keptApart.names.push_back(other.name);
    }
    const std::lock_guard lock(m_state->mutex);
    m_state->keptApart = std::move(keptApart);
}

bool TraceInfo::GetFileIdentity(uint64_t& device, uint64_t& inode) {
    const std::lock_guard lock(m_state->mutex);
    const std::optional<platform::FileId> id = m_state->file ? m_state->file->FileId() : std::nullopt;
    if (id) {
        device = id->device;
        inode = id->inode;
    }
    return id.has_value();
}

void TraceInfo::StopTrace() {
    const std::lock_guard lock(m_state->mutex);
    m_state->Stop();
    m_state->UpdateLevels();
}

void TraceInfo::Flush() {
    State& state = *m_state;
    const std::lock_guard lock(state.mutex);
    if (state.sink)
        state.sink->Flush();
    if (state.file)
        state.file->Flush();
    for (Output& output : state.outputs)
        output.file.Flush();
}

int TraceInfo::GetModuleLevel(const wchar_t* module, bool* found) {
    const std::lock_guard lock(m_state->mutex);
    const auto entry = m_state->moduleLevels.find(OrEmpty(module));
    const bool hasOwnLevel = entry != m_state->moduleLevels.end();
    if (found)
        *found = hasOwnLevel;
    return hasOwnLevel ? entry->second : m_state->maxLevel;
}

void TraceInfo::Trace(int level, const wchar_t* module, const wchar_t* format, TraceArgList args) {
    const std::lock_guard lock(m_state->mutex);
    bool hasOwnLevel = false;
    if (GetModuleLevel(module, &hasOwnLevel) < level)
        return;
    // Level 0 passes every output: a module's own level is not cut down to theirs.
    const int shownLevel = hasOwnLevel ? 0 : level;
    m_state->Write(shownLevel, details::MessageLines(shownLevel, OrEmpty(module), OrEmpty(format), args));
}

void TraceInfo::SetModuleLevel(const std::wstring& module, int level) {
    const std::lock_guard lock(m_state->mutex);
    if (level < 0)
        m_state->moduleLevels.erase(module);
    else
        m_state->moduleLevels[module] = level;
    m_state->UpdateLevels();
}

void TraceInfo::SetSizeLimit(uint64_t bytes) {
    const std::lock_guard lock(m_state->mutex);
    if (std::optional<TraceFile>& file = m_state->file) {
        ZQSTD_ASSERT_TEXT(file->HasTwin(), "wstrPartExt == c_szwPartFirst || wstrPartExt == c_szwPartSecond");
        file->SetSizeLimit(bytes);
    }
}

void TraceInfo::AddOutput(int level, const std::wstring& baseName, uint64_t sizeLimit) {
    const std::wstring path = AnsiToWide(platform::TemporaryDirectory()) + L'/' + baseName + L".part1.log";
    const std::lock_guard lock(m_state->mutex);
    m_state->outputs.emplace_back(level, path).file.SetSizeLimit(sizeLimit);
    m_state->UpdateLevels();
}

void TraceInfo::CloseOutputs() {
    const std::lock_guard lock(m_state->mutex);
    m_state->outputs.clear();
    m_state->UpdateLevels();
}

void TraceInfo::SetQueueSink(TraceQueueSink* sink) {
    const std::lock_guard lock(m_state->mutex);
    m_state->sink = sink;
}

std::atomic<int> details::g_highestTraceLevel{0};

bool details::IsModuleTraced(int level, const wchar_t* module) noexcept {
    return TraceInfo::Instance().GetModuleLevel(module) >= level;
}

bool GetCurrentUserName(std::wstring& name) {
    name = AnsiToWide(platform::UserName());
    return false;
}

void TraceUserName(int level) {
    constexpr const wchar_t* kUserModule = L"ZQTRC_USRNAME";
    if (!IsTraced(level, kUserModule))
        return;
    const std::string name = platform::UserName();
    ZQSTD_Trace(level, kUserModule,
                L"The process is runing under the '%ls' account. Current thread is not impersonated",
                name.empty() ? "?" : name);
}

}  // namespace ZQSTD

void ZQSTD_TraceTyped(int level, const wchar_t* module, const wchar_t* format, ZQSTD::TraceArgList args) noexcept try {
    ZQSTD::TraceInfo::Instance().Trace(level, module, format, args);
} catch (const std::exception&) {
    // Out of memory, and the only place to say so is the trace.
}

void ZQSTD_TraceFlush() noexcept {
    ZQSTD::TraceInfo::Instance().Flush();
}

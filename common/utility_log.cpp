#include "common/utility_log.h"

#include <mutex>

#include "platform/log_file.h"
#include "platform/terminal.h"
#include "std/base/immortal.h"
#include "std/conv/conv.h"
#include "std/io/path.h"
#include "std/trc/trace.h"

namespace ZQUT {
namespace {

class ZqUtLogFile : public IZqUtLog {
public:
    explicit ZqUtLogFile(const wchar_t* path) {
        if (!ZQSTD::IsEmpty(path))
            platform::OpenLogFile(ZQSTD_IO::NativePath(path), m_file);
    }

    /// Once the file has lost a line, nobody may learn from it why the run failed: that line and every later
    /// failure line go to standard error too.
    void Write(const wchar_t* text, bool bError) override {
        const std::string bytes = ZQSTD::WideToAnsi(ZQSTD::OrEmpty(text));
        const std::lock_guard lock(m_mutex);
        if (!m_file) {
            platform::WriteOutput(bytes);
            return;
        }
        const bool lost = m_file.WriteAll(bytes.data(), bytes.size()) != platform::kSuccess;
        m_hasLost = m_hasLost || lost;
        if (lost || (bError && m_hasLost))
            platform::WriteErrorOutput(bytes);
    }

    void SetProgress(int /*percent*/) override {}

private:
    std::mutex m_mutex;
    platform::Descriptor m_file;
    bool m_hasLost = false;
};

struct ProcessLog {
    std::mutex mutex;
    ZQSTD::CAutoPtr<IZqUtLog> log;
};

ZQSTD::CAutoPtr<IZqUtLog> GetLog() {
    ProcessLog& process = ZQSTD::Immortal<ProcessLog>();
    const std::lock_guard lock(process.mutex);
    return process.log;
}

}  // namespace

ZQSTD::CAutoPtr<IZqUtLog> CreateZqUtLogFile(const wchar_t* path) {
    return ZQSTD::MakeObject<ZqUtLogFile>(path);
}

void SetLog(IZqUtLog* log) {
    ProcessLog& process = ZQSTD::Immortal<ProcessLog>();
    const std::lock_guard lock(process.mutex);
    process.log = log;
}

void LogMessage(const std::wstring& text, bool bError) {
    ZQSTD_TRACE(1, L"ZQUT", bError ? L"Error: %ls\n" : L"Info: %ls\n", text);
    if (const auto log = GetLog())
        log->Write(text.c_str(), bError);
}

}  // namespace ZQUT

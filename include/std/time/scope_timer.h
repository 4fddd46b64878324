#pragma once

#include <cstdint>

#include "std/trc/trace.h"

namespace ZQERR {
class Error;
}

namespace ZQDBG {

/// The CPU time that the calling thread has used.
void GetCurrentThreadTimesMs(int64_t* user, int64_t* kernel);

struct Measurement {
    uint64_t startNs = 0;
    int64_t startUserMs = -1;
    int64_t startKernelMs = -1;
};

/// The halves of a scope timer. The first is false when nothing is measured.
bool StartMeasureI(const wchar_t* module, ZQSTD::TraceArg name, int level, Measurement& record) noexcept;
void EndMeasureI(const wchar_t* module, ZQSTD::TraceArg name, int level, const Measurement& record,
                 ZQERR::Error* error) noexcept;

/// Traces the start of a scope and, at its end, the time and CPU time it took. Reads no clock when the module is
/// not traced at `level`. The texts must outlive the timer.
template <class Char>
class CDbgTimeMeasurer3 {
public:
    CDbgTimeMeasurer3(const wchar_t* module, const Char* name, int level)
        : m_module(module),
          m_name(name),
          m_level(level),
          m_started(ZQSTD::IsTraced(level, module) && StartMeasureI(module, name, level, m_record)) {}
    CDbgTimeMeasurer3(const CDbgTimeMeasurer3&) = delete;
    CDbgTimeMeasurer3& operator=(const CDbgTimeMeasurer3&) = delete;
    ~CDbgTimeMeasurer3() { Stop(nullptr); }

    /// Ends the measurement now, naming the error that ended the scope, if any.
    void Stop(ZQERR::Error* error) {
        if (m_started)
            EndMeasureI(m_module, m_name, m_level, m_record, error);
        m_started = false;
    }

private:
    Measurement m_record;
    const wchar_t* m_module;
    const Char* m_name;
    int m_level;
    bool m_started;
};

}  // namespace ZQDBG

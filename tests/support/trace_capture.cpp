#include "tests/support/trace_capture.h"

#include "std/trc/tracer.h"

namespace support {

TraceCapture::TraceCapture(int level) {
    ZQSTD::TraceInfo::Instance().StartTrace(level, m_dir.WidePath("trace.log").c_str());
}

TraceCapture::~TraceCapture() {
    ZQSTD::TraceInfo::Instance().StopTrace();
}

std::string TraceCapture::Text() const {
    ZQSTD_TraceFlush();
    return ReadFile(m_dir.Path("trace.log"));
}

size_t TraceCapture::Count(std::string_view text) const {
    const std::string trace = Text();
    size_t count = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + text.size()))
        ++count;
    return count;
}

}  // namespace support

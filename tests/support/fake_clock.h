#pragma once

#include <atomic>

#include "std/time/clock.h"

namespace support {

/// For a scope, ZQSTD_Sleep returns at once and moves the tick count forward instead.
class FakeClock final : public ZQSTD::TickCount {
public:
    FakeClock() : m_real(ZQSTD::GetTickSource()) { ZQSTD::SetTickSource(this); }
    ~FakeClock() override { ZQSTD::SetTickSource(nullptr); }

    uint64_t GetTicks64() override { return m_real.GetTicks64() + m_skippedMs; }

    bool Skip(uint32_t ms) override {
        m_skippedMs += ms;
        return true;
    }

    uint64_t SkippedMs() const { return m_skippedMs; }

private:
    ZQSTD::TickCount& m_real;
    std::atomic<uint64_t> m_skippedMs{0};
};

}  // namespace support

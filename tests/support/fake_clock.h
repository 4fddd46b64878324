#pragma once

#include <atomic>
#include <functional>

#include "std/time/clock.h"

namespace support {

/// For a scope, ZQSTD_Sleep returns at once and moves the tick count forward instead.
class FakeClock final : public ZQSTD::TickCount {
public:
    FakeClock() : m_real(ZQSTD::GetTickSource()) { ZQSTD::SetTickSource(this); }
    ~FakeClock() override { ZQSTD::SetTickSource(nullptr); }

    uint64_t GetTicks64() override { return m_real.GetTicks64() + m_skippedMs; }

    bool Skip(uint32_t ms) override {
        if (ms >= m_hookFromMs && m_onPause)
            m_onPause(ms);
        m_skippedMs += ms;
        return true;
    }

    uint64_t SkippedMs() const { return m_skippedMs; }

    /// What happens meanwhile: `action` runs on the sleeping thread at each pause of at least `fromMs`, before it is
    /// skipped. Set it while no other thread sleeps.
    void DuringPausesOf(uint32_t fromMs, std::function<void(uint32_t ms)> action) {
        m_hookFromMs = fromMs;
        m_onPause = std::move(action);
    }

private:
    ZQSTD::TickCount& m_real;
    std::atomic<uint64_t> m_skippedMs{0};
    uint32_t m_hookFromMs = 0;
    std::function<void(uint32_t ms)> m_onPause;
};

/// For a scope, the tick count stands still and only ZQSTD_Sleep or Skip moves it, so that a limit can be met to the
/// millisecond. It starts where the clock before it stood, and puts that one back.
class FrozenClock final : public ZQSTD::TickCount {
public:
    FrozenClock() : m_previous(ZQSTD::GetTickSource()), m_nowMs(m_previous.GetTicks64()) { ZQSTD::SetTickSource(this); }
    ~FrozenClock() override { ZQSTD::SetTickSource(&m_previous); }

    uint64_t GetTicks64() override { return m_nowMs; }

    bool Skip(uint32_t ms) override {
        m_nowMs += ms;
        return true;
    }

private:
    ZQSTD::TickCount& m_previous;
    std::atomic<uint64_t> m_nowMs;
};

}  // namespace support

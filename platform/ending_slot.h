#pragma once

#include <sched.h>

#include <atomic>

/// What the paths that end the process (crash.cpp, console_events.cpp) find of the run's unfinished work: the file
/// being written (unfinished_file.cpp) and the log line begun (unfinished_line.cpp).
namespace platform {

/// Who may touch what a slot holds. One owner thread fills it and arms it; any thread that ends the process, in a
/// signal handler too, may claim what is armed and act on it, once. Lock-free, and so async-signal-safe for the
/// claim: no path waits for a lock that the code it interrupted holds.
class EndingSlot {
public:
    /// Owner only: what the slot holds is whole, and an ending path may claim it from now on.
    void Arm() { m_state = State::Armed; }

    /// Owner only: takes what the slot holds back from the ending paths, so that it may change or go. An ending
    /// path that has claimed it is waited for, which takes a few system calls. False when one had claimed it: it
    /// has done its work, and the slot stays closed to the ending paths until Reopen.
    bool Disarm() {
        for (State seen = m_state.load();;) {
            if (seen == State::Done)
                return false;
            if (seen == State::Claimed) {
                ::sched_yield();
                seen = m_state.load();
                continue;
            }
            if (seen == State::Open || m_state.compare_exchange_weak(seen, State::Open))
                return true;
        }
    }

    /// Owner only, after Disarm: the slot may be filled and armed again.
    void Reopen() { m_state = State::Open; }

    /// True while it holds nothing armed and no ending path has acted on it, so that the owner may fill it.
    bool IsOpen() const { return m_state == State::Open; }

    /// Any thread, async-signal-safe: true when the caller now alone acts on what is armed; it calls Finish after.
    bool Claim() {
        State armed = State::Armed;
        return m_state.compare_exchange_strong(armed, State::Claimed);
    }

    /// After a Claim that was true: the work is done.
    void Finish() { m_state = State::Done; }

private:
    enum class State { Open, Armed, Claimed, Done };
    static_assert(std::atomic<State>::is_always_lock_free, "the slot is claimed in signal handlers");

    std::atomic<State> m_state{State::Open};
};

}  // namespace platform

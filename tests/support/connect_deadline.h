#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "std/err/error.h"
#include "tests/support/cutting_proxy.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/slow_peers.h"

namespace support {

/// The resolver's settings of one case: resolv.conf's options, and RES_OPTIONS (null leaves it unset).
struct ResolverSettings {
    const char* options;
    const char* resOptions;
};

/// The defaults, longer waits in resolv.conf, and longer ones again in the environment.
inline constexpr ResolverSettings kResolverSettings[] = {
    {"", nullptr}, {"timeout:10 attempts:3", nullptr}, {"", "timeout:30 attempts:5"}};

inline std::ostream& operator<<(std::ostream& out, const ResolverSettings& settings) {
    return out << "resolv.conf options '" << settings.options << "', RES_OPTIONS '"
               << (settings.resOptions ? settings.resOptions : "") << "'";
}

/// In a Child: `names` becomes the only name server of this process, read with `settings`.
inline void UseInThisChild(const NameServer& names, const ResolverSettings& settings) {
    names.UseInThisProcess(settings.options);
    if (settings.resOptions)
        setenv("RES_OPTIONS", settings.resOptions, 1);
}

/// How a connect under a silent name server ended, as the exit code of the Child that ran it.
enum class DeadlineEnd { kAtTheDeadline = 0, kEarly = 1, kLate = 2, kOtherError = 3 };

inline std::ostream& operator<<(std::ostream& out, DeadlineEnd end) {
    constexpr const char* kNames[] = {"at the deadline", "early", "late", "with another error"};
    return out << kNames[static_cast<int>(end)];
}

/// Runs `connect` in a Child whose only name server is `names`, with `settings`, on a faked framework clock: the
/// clock is moved to 10 s short of `deadlineMs`, where the connect must still wait, and then to the deadline, by
/// which it must end with an error that `expected` takes. A connect that has not ended then is left to its Child,
/// which ends at once.
inline DeadlineEnd EndOfConnectUnderSilentNames(const SilentNameServer& names, const ResolverSettings& settings,
                                                uint32_t deadlineMs, const std::function<void()>& connect,
                                                const std::function<bool(ZQERR::Error*)>& expected) {
    constexpr uint32_t kShortOfDeadlineMs = 10'000;
    Child child([&] {
        UseInThisChild(names, settings);
        FakeClock clock;
        auto attempt = std::async(std::launch::async, [&] { return ErrorOf(connect); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clock.Skip(deadlineMs - kShortOfDeadlineMs);
        if (attempt.wait_for(std::chrono::milliseconds(1'200)) == std::future_status::ready)
            _exit(static_cast<int>(DeadlineEnd::kEarly));
        clock.Skip(kShortOfDeadlineMs);
        // The look-up's thread may still wait for the resolver; _exit leaves it.
        if (attempt.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
            _exit(static_cast<int>(DeadlineEnd::kLate));
        const ZQERR::ErrorPtr error = attempt.get();
        _exit(static_cast<int>(error && expected(error) ? DeadlineEnd::kAtTheDeadline : DeadlineEnd::kOtherError));
        return 0;
    });
    return static_cast<DeadlineEnd>(child.Wait());
}

/// For each of kResolverSettings, under a silent name server of its own: `connect` ends at `deadlineMs` with an error
/// that `expected` takes (EndOfConnectUnderSilentNames), a failure of the test naming the settings otherwise.
inline void ExpectEachEndAtTheDeadlineUnderSilentNames(uint32_t deadlineMs, const std::function<void()>& connect,
                                                       const std::function<bool(ZQERR::Error*)>& expected) {
    const SilentNameServer names;
    for (const ResolverSettings& settings : kResolverSettings) {
        EXPECT_EQ(EndOfConnectUnderSilentNames(names, settings, deadlineMs, connect, expected),
                  DeadlineEnd::kAtTheDeadline)
            << settings;
    }
}

/// For a name of 2 and of 8 addresses that all take the connection and never answer, whose name server answers once
/// and then falls silent: `connect`, given their port, ends at `deadlineMs` with an error that `expected` takes
/// (EndOfConnectUnderSilentNames), though each address has its turn.
inline void ExpectATryOverOnlySilentAddressesToEndAtTheDeadline(uint32_t deadlineMs,
                                                                const std::function<void(int port)>& connect,
                                                                const std::function<bool(ZQERR::Error*)>& expected) {
    for (const size_t count : {2, 8}) {
        const SilentListeners silent(count);
        const NameServer names({.addresses = silent.Addresses(), .once = true});
        EXPECT_EQ(EndOfConnectUnderSilentNames(
                      names, kResolverSettings[0], deadlineMs, [&] { connect(silent.Port()); }, expected),
                  DeadlineEnd::kAtTheDeadline)
            << count << " addresses";
    }
}

/// How a connect in a Child under a name server of its own ended, as the Child's exit code.
enum class TurnEnd { kConnected = 0, kFailed = 1, kLate = 2 };

inline std::ostream& operator<<(std::ostream& out, TurnEnd end) {
    constexpr const char* kNames[] = {"connected", "failed", "not ended in time"};
    return out << kNames[static_cast<int>(end)];
}

/// The name that the tests' name servers are asked, which no other resolver knows.
inline constexpr const char* kTestName = "db.example.com";

/// The first two addresses of kTestName that the tests lay out, in the resolver's order: neither is nearer to the
/// source address than the other (127.0.0.1 itself would come first).
inline std::vector<std::string> FirstTwoAddresses() {
    return {"127.0.0.2", "127.0.0.3"};
}

/// A name's addresses on one port: 127.0.0.2 takes the connection and never answers, 127.0.0.3 passes it on to the
/// server on 127.0.0.1 and `serverPort`, and 127.0.0.4 on, up to `count` addresses in all, never answer either. The
/// resolver keeps the first two in this order, as neither is nearer to the source address than the other (127.0.0.1
/// itself would come first), and puts the rest after them.
class SilentThenLive {
public:
    explicit SilentThenLive(int serverPort, size_t count = 2)
        : m_live(serverPort, {}, "127.0.0.3", m_silent.Port()), m_others(count - 2, "127.0.0.4", m_silent.Port()) {}

    int Port() const { return m_silent.Port(); }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> addresses = FirstTwoAddresses();
        addresses.insert(addresses.end(), m_others.Addresses().begin(), m_others.Addresses().end());
        return addresses;
    }
    bool SilentWasReached() const { return m_silent.WasReached(); }
    /// The connects to the silent first address since the object was made or the last call.
    int SilentConnects() { return m_silent.AcceptWaiting(); }

private:
    SilentListener m_silent{"127.0.0.2"};
    CuttingProxy m_live;
    SilentListeners m_others;
};

/// A name's two addresses on one port: 127.0.0.2 passes each connection on to the server on `firstPort`, which sees it
/// come from 127.0.0.2 (a server that admits 127.0.0.1 alone refuses it), and 127.0.0.3 to the server on `secondPort`,
/// which sees it come from 127.0.0.1. The resolver keeps them in this order.
class TwoServers {
public:
    TwoServers(int firstPort, int secondPort)
        : m_first(firstPort, LoopbackProxy::PassThrough, "127.0.0.2", 0, "127.0.0.2"),
          m_second(secondPort, LoopbackProxy::PassThrough, "127.0.0.3", m_first.Port()) {}

    int Port() const { return m_first.Port(); }
    std::vector<std::string> Addresses() const { return FirstTwoAddresses(); }
    int FirstConnects() const { return m_first.Connections(); }
    int SecondConnects() const { return m_second.Connections(); }

private:
    LoopbackProxy m_first;
    LoopbackProxy m_second;
};

/// Runs `connect` in a Child whose only name server is `names`, with `settings`, on a faked framework clock. Once
/// `reached` tells that the connect has reached its first address, the clock is moved on by `firstTurnMs`; the
/// connect must then end within 5 s.
inline TurnEnd EndOfConnectPastTheFirstAddress(const NameServer& names, const ResolverSettings& settings,
                                               const std::function<bool()>& reached, uint32_t firstTurnMs,
                                               const std::function<void()>& connect) {
    Child child([&] {
        UseInThisChild(names, settings);
        FakeClock clock;
        auto attempt = std::async(std::launch::async, [&] { return ErrorOf(connect); });
        if (!WaitUntil(reached, 10'000))
            _exit(static_cast<int>(TurnEnd::kLate));
        clock.Skip(firstTurnMs);
        // A library's own look-up may still wait for the resolver; _exit leaves it.
        if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            _exit(static_cast<int>(TurnEnd::kLate));
        _exit(static_cast<int>(attempt.get() ? TurnEnd::kFailed : TurnEnd::kConnected));
        return 0;
    });
    return static_cast<TurnEnd>(child.Wait());
}

/// What one look-up of a name asks a name server that never answers, with one attempt: its IPv4 and IPv6 addresses.
inline constexpr int kQuestionsOfOneLookUp = 2;

/// What `connect`, given the port of kTestName's addresses, comes to under `settings` where the name's first address
/// takes the connection and never answers and its second leads to the live server on `livePort`, and its name server
/// answers once, `delayMs` late, and then falls silent (EndOfConnectPastTheFirstAddress). The name must have been
/// looked up once, so that no library asked the silent name server again.
inline TurnEnd EndOfConnectPastASilentFirstAddress(int livePort, const ResolverSettings& settings, int delayMs,
                                                   uint32_t firstTurnMs, const std::function<void(int port)>& connect) {
    const SilentThenLive addresses(livePort);
    const NameServer names({.addresses = addresses.Addresses(), .delayMs = delayMs, .once = true});
    const TurnEnd end = EndOfConnectPastTheFirstAddress(
        names, settings, [&] { return addresses.SilentWasReached(); }, firstTurnMs, [&] { connect(addresses.Port()); });
    EXPECT_EQ(names.QuestionsFor(kTestName), kQuestionsOfOneLookUp) << settings;
    return end;
}

/// For each of kResolverSettings: `connect` reaches the live server on `livePort` past a silent first address in its
/// first try (EndOfConnectPastASilentFirstAddress), with the name server's answer `delayMs` late.
inline void ExpectEachToReachTheLiveSecondAddress(int livePort, int delayMs, uint32_t firstTurnMs,
                                                  const std::function<void(int port)>& connect) {
    for (const ResolverSettings& settings : kResolverSettings)
        EXPECT_EQ(EndOfConnectPastASilentFirstAddress(livePort, settings, delayMs, firstTurnMs, connect),
                  TurnEnd::kConnected)
            << settings;
}

/// A name's two addresses on one port: 127.0.0.2 passes each connection on to the server on `serverPort` and the first
/// `dripped` bytes of its answers back a byte every `intervalMs` (DrippingProxy), a server that is slow to log in but
/// answering, and 127.0.0.3 passes it on to the same server at once. The resolver keeps them in this order.
class SlowThenLive {
public:
    SlowThenLive(int serverPort, int intervalMs, size_t dripped)
        : m_slow(serverPort, intervalMs, "127.0.0.2", 0, dripped),
          m_live(serverPort, LoopbackProxy::PassThrough, "127.0.0.3", m_slow.Port()) {}

    int Port() const { return m_slow.Port(); }
    std::vector<std::string> Addresses() const { return FirstTwoAddresses(); }
    /// How often a client has spoken to the slow first address.
    int SlowClientReads() const { return m_slow.ClientReads(); }
    int LiveConnects() const { return m_live.Connections(); }

private:
    DrippingProxy m_slow;
    LoopbackProxy m_live;
};

/// `connect`, given the port of kTestName's addresses (SlowThenLive with `intervalMs` and `dripped`), logs in at the
/// slow first address although its login outlasts that address's turn: once the client has spoken to it
/// `clientReads` times, each after the server had answered, and the login is still under way, the clock is moved on
/// by `pastTurnMs`, past the turn and short of the try's end (EndOfConnectPastTheFirstAddress). The live second
/// address is never reached.
inline void ExpectASlowFirstAddressToKeepTheRestOfTheTry(int serverPort, int intervalMs, size_t dripped,
                                                         int clientReads, uint32_t pastTurnMs,
                                                         const std::function<void(int port)>& connect) {
    const SlowThenLive addresses(serverPort, intervalMs, dripped);
    const NameServer names({.addresses = addresses.Addresses()});
    EXPECT_EQ(EndOfConnectPastTheFirstAddress(
                  names, kResolverSettings[0], [&] { return addresses.SlowClientReads() >= clientReads; }, pastTurnMs,
                  [&] { connect(addresses.Port()); }),
              TurnEnd::kConnected);
    EXPECT_EQ(addresses.LiveConnects(), 0) << "the slow first address was given up at the end of its turn";
}

/// Runs `failsAsExpected` in a Child whose only name server is a silent one of its own, with the resolver's time-outs
/// at a second and one attempt, so that the resolver gives up by itself: how many questions reached that server from
/// every look-up of the Child, or none when the Child did not fail as expected within 10 s.
inline std::optional<int> QuestionsWhenTheResolverGivesUp(const std::function<bool()>& failsAsExpected) {
    const SilentNameServer names;
    Child child([&] {
        names.UseInThisProcess("timeout:1 attempts:1");
        return failsAsExpected() ? 0 : 1;
    });
    if (!WaitUntil([&] { return !child.IsRunning(); }, 10'000) || child.Wait() != 0)
        return std::nullopt;
    return names.Questions();
}

}  // namespace support

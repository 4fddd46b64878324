#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/connect_deadline.h"
#include "tests/support/process.h"
#include "tests/support/slow_peers.h"

namespace platform {
namespace {

using std::chrono::steady_clock;

/// What a look-up in a Child came to, as its exit code.
enum Outcome { kEndedInTime = 0, kNotUnanswered = 1, kLate = 2 };

/// The resolver waits for each server and each attempt afresh, for as long as resolv.conf's options or RES_OPTIONS
/// say: the look-up ends when the caller's time is up, whatever they say.
TEST(NameLookup, EndsWhenTheCallersTimeIsUpWhateverTheResolverWaits) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::SilentNameServer names;
    for (const support::ResolverSettings& settings : support::kResolverSettings) {
        const int questionsBefore = names.Questions();
        support::Child child([&] {
            support::UseInThisChild(names, settings);
            const auto end = steady_clock::now() + std::chrono::milliseconds(700);
            const NameLookup found = LookUpHost("db.example.com", [end] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now()).count();
            });
            if (found.outcome != NameLookup::Outcome::kUnanswered)
                return kNotUnanswered;
            return steady_clock::now() - end < std::chrono::milliseconds(500) ? kEndedInTime : kLate;
        });
        EXPECT_EQ(child.Wait(), kEndedInTime) << settings;
        // The server's thread may count it a little later.
        EXPECT_TRUE(support::WaitUntil([&] { return names.Questions() > questionsBefore; }, 5'000))
            << "the question reached the silent server";
    }
}

/// A resolver that gives up within its own time-outs says so in its words, which the backends pass on rather than
/// have their library ask it again.
TEST(NameLookup, TellsWhenTheResolverGivesUpWithinItsOwnTime) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::SilentNameServer names;
    support::Child child([&] {
        names.UseInThisProcess("timeout:1 attempts:1");
        const NameLookup found = LookUpHost("db.example.com", [] { return int64_t{20'000}; });
        return found.outcome == NameLookup::Outcome::kFailed && found.failure == "Temporary failure in name resolution"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(names.Questions(), support::kQuestionsOfOneLookUp);
}

/// The name server's addresses come in the resolver's order, which is the server's where no address is nearer to
/// the source than another; a late answer within the caller's time is waited for, and a name
/// that it says does not exist is told in the resolver's words.
TEST(NameLookup, GivesTheNameServersAnswer) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const std::vector<std::string> eight = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                            "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
    const struct {
        support::NameAnswers answers;
        NameLookup expected;
    } cases[] = {
        {{.addresses = {"127.0.0.3", "127.0.0.2"}, .delayMs = 2'000},
         {NameLookup::Outcome::kFound, {"127.0.0.3", "127.0.0.2"}, {}}},
        {{.addresses = eight}, {NameLookup::Outcome::kFound, eight, {}}},
        {{.addresses = {}, .noSuchName = true}, {NameLookup::Outcome::kUnknown, {}, "Name or service not known"}},
    };
    for (const auto& [answers, expected] : cases) {
        const support::NameServer names(answers);
        support::Child child([&] {
            names.UseInThisProcess("");
            const NameLookup found = LookUpHost(support::kTestName, [] { return int64_t{20'000}; });
            return found.outcome == expected.outcome && found.addresses == expected.addresses &&
                           found.failure == expected.failure
                       ? 0
                       : 1;
        });
        EXPECT_EQ(child.Wait(), 0) << (answers.addresses.empty() ? "" : answers.addresses.front());
        EXPECT_EQ(names.QuestionsFor(support::kTestName), support::kQuestionsOfOneLookUp);
    }
}

/// A library's look-up of a pinned name on the pinning thread finds the pinned address and asks no name server;
/// other threads, and the pin's end, leave the name to the resolver.
TEST(NameLookup, APinnedNameIsFoundAsItsAddressOnThisThreadAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::NameServer names({.addresses = {}, .noSuchName = true});
    support::Child child([&] {
        names.UseInThisProcess("");
        // As a client library asks.
        const auto libraryFinds = [] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            if (getaddrinfo(support::kTestName, "5432", &hints, &found) != 0)
                return std::string("unknown");
            char text[INET_ADDRSTRLEN] = {};
            getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
            freeaddrinfo(found);
            return std::string(text);
        };
        std::string pinned;
        NameLookup elsewhere;
        {
            const PinnedLookUp pin(support::kTestName, "127.0.0.3");
            pinned = libraryFinds();
            elsewhere = LookUpHost(support::kTestName, [] { return int64_t{5'000}; });
        }
        const std::string after = libraryFinds();
        return pinned == "127.0.0.3" && elsewhere.outcome == NameLookup::Outcome::kUnknown && after == "unknown" ? 0
                                                                                                                 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(names.QuestionsFor(support::kTestName), 2 * support::kQuestionsOfOneLookUp) << "the other two look-ups";
}

/// A name of the hosts file and an address are answered without a name server, each address once.
TEST(NameLookup, FindsAddressesWithoutTheNameServerWhereNoneIsNeeded) {
    const auto ample = [] { return int64_t{5'000}; };
    const NameLookup local = LookUpHost("localhost", ample);
    ASSERT_EQ(local.outcome, NameLookup::Outcome::kFound);
    EXPECT_EQ(std::count(local.addresses.begin(), local.addresses.end(), "127.0.0.1"), 1);
    const NameLookup address = LookUpHost("127.0.0.2", [] { return int64_t{0}; });
    EXPECT_EQ(address.outcome, NameLookup::Outcome::kFound) << "an address needs no time at all";
    EXPECT_EQ(address.addresses, std::vector<std::string>{"127.0.0.2"});
}

}  // namespace
}  // namespace platform

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

/// What a bounded look-up of a host name came to.
struct NameLookup {
    enum class Outcome {
        kFound,       ///< `addresses` holds at least one address.
        kUnanswered,  ///< The resolver had not answered when the time was up.
        kUnknown,     ///< The resolver answered that the name has no address.
        kFailed,      ///< The resolver gave up itself, as when no name server answered within its own time-outs.
    };
    Outcome outcome = Outcome::kFailed;
    /// Numeric IPv4 and IPv6 addresses for TCP, each once, in the resolver's order.
    std::vector<std::string> addresses;
    /// The resolver's words for kUnknown and kFailed ("Temporary failure in name resolution").
    std::string failure;
};

/// Looks `host` up as getaddrinfo does, through the files and servers that the system's settings name, but only
/// until `msLeft` tells that no time is left: the resolver's own time-outs (resolv.conf, RES_OPTIONS) count each
/// server and attempt afresh and may add up to minutes. `msLeft` is asked again at least every second, so that the
/// caller's clock decides, whatever it is. A look-up still running then goes on in a thread of its own, which ends
/// with it and touches nothing of the caller's. An address needs no look-up and comes back at once. Starts a thread
/// and reads the environment: REQUIRES that no other thread changes the environment meanwhile.
NameLookup LookUpHost(const std::string& host, const std::function<int64_t()>& msLeft);

/// How much of the `msLeft` of a connect the next of `addressesLeft` addresses of a name may take: an even share, so
/// that an address that takes the connection and never answers leaves the others their turns, and the last address
/// takes all that is left. An address that fails early leaves its time to those after it.
int64_t AddressTurnMs(int64_t msLeft, size_t addressesLeft);

/// `addresses` of `name` (a look-up's, in the resolver's order) in the order in which a connect to `port` tries them:
/// the one that a connect of this process last reached there first, when it is among them, and the others as they
/// came. So the later connects of a run go to the server that its first one reached: none waits again for an address
/// that never answered, and none reads another server of a name that the resolver answers in turns. Thread-safe.
std::vector<std::string> ReachedFirst(const std::string& name, int port, std::vector<std::string> addresses);

/// Notes that a connect of this process has logged in at `address` of `name` on `port`, for ReachedFirst. The note
/// lasts for the life of the process, or until another connect to that name and port logs in elsewhere. Thread-safe.
void NoteReached(const std::string& name, int port, const std::string& address);

/// For its life, a look-up of `name` on this thread, by whatever library, answers `address` alone, without asking
/// the resolver: a library that must be given the name, to check the server's certificate against it, then connects
/// to the one address that the caller's own look-up found, and never waits for a name server. Other names, and other
/// threads, are looked up as ever. The process's getaddrinfo is the program's own for this (the dynamic linker
/// prefers it over the C library's for every library); it passes every other call on unchanged. REQUIRES: no other
/// PinnedLookUp lives on this thread.
class PinnedLookUp {
public:
    PinnedLookUp(std::string name, std::string address);
    PinnedLookUp(const PinnedLookUp&) = delete;
    PinnedLookUp& operator=(const PinnedLookUp&) = delete;
    ~PinnedLookUp();

private:
    const std::string m_name;
    const std::string m_address;
};

/// Whether `host` is an IPv4 or IPv6 address as text, which needs no look-up.
bool IsNumericHost(const std::string& host);

}  // namespace platform

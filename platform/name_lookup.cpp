#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

/// The longest wait before the caller's clock is asked again.
constexpr int64_t kLongestWaitMs = 1'000;

/// This thread's PinnedLookUp, if any.
thread_local const std::string* t_pinnedName = nullptr;
thread_local const std::string* t_pinnedAddress = nullptr;

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

/// The C library's getaddrinfo, or whatever stands after the program's own in the order of look-up.
GetAddrInfo NextGetAddrInfo() {
    static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

/// The address that a connect last logged in at, by name and port.
class ReachedAddresses {
public:
    static ReachedAddresses& Instance() {
        static ReachedAddresses reached;
        return reached;
    }

    std::string Find(const std::string& name, int port) {
        const std::lock_guard lock(m_lock);
        const auto found = m_addresses.find({name, port});
        return found == m_addresses.end() ? std::string() : found->second;
    }

    void Note(const std::string& name, int port, const std::string& address) {
        const std::lock_guard lock(m_lock);
        m_addresses[{name, port}] = address;
    }

private:
    std::mutex m_lock;
    std::map<std::pair<std::string, int>, std::string> m_addresses;
};

/// What the look-up thread and the waiting caller share; whichever of them goes last frees it.
struct Pending {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    NameLookup result;
};

std::vector<std::string> NumericAddresses(const addrinfo* first) {
    std::vector<std::string> addresses;
    for (const addrinfo* address = first; address; address = address->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (getnameinfo(address->ai_addr, address->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    return addresses;
}

NameLookup Resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    NameLookup result;
    if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &first); error != 0) {
        const bool unknown = error == EAI_NONAME || error == EAI_NODATA;
        result.outcome = unknown ? NameLookup::Outcome::kUnknown : NameLookup::Outcome::kFailed;
        result.failure = gai_strerror(error);
        return result;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(first, freeaddrinfo);
    result.addresses = NumericAddresses(first);
    if (!result.addresses.empty())
        result.outcome = NameLookup::Outcome::kFound;
    return result;
}

}  // namespace

PinnedLookUp::PinnedLookUp(std::string name, std::string address)
    : m_name(std::move(name)), m_address(std::move(address)) {
    t_pinnedName = &m_name;
    t_pinnedAddress = &m_address;
}

PinnedLookUp::~PinnedLookUp() {
    t_pinnedName = nullptr;
    t_pinnedAddress = nullptr;
}

std::vector<std::string> ReachedFirst(const std::string& name, int port, std::vector<std::string> addresses) {
    const std::string reached = ReachedAddresses::Instance().Find(name, port);
    if (const auto found = std::find(addresses.begin(), addresses.end(), reached); found != addresses.end())
        std::rotate(addresses.begin(), found, found + 1);
    return addresses;
}

void NoteReached(const std::string& name, int port, const std::string& address) {
    ReachedAddresses::Instance().Note(name, port, address);
}

int64_t AddressTurnMs(int64_t msLeft, size_t addressesLeft) {
    return std::max<int64_t>(msLeft, 0) / static_cast<int64_t>(std::max<size_t>(addressesLeft, 1));
}

bool IsNumericHost(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

NameLookup LookUpHost(const std::string& host, const std::function<int64_t()>& msLeft) {
    if (IsNumericHost(host))
        return {NameLookup::Outcome::kFound, {host}, {}};
    const auto pending = std::make_shared<Pending>();
    // Detached, as nothing can end getaddrinfo early: a thread that outlives its caller only finishes and frees.
    std::thread([pending, host] {
        NameLookup result = Resolve(host);
        const std::lock_guard lock(pending->lock);
        pending->result = std::move(result);
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock lock(pending->lock);
    for (int64_t left = msLeft(); !pending->finished; left = msLeft()) {
        if (left <= 0)
            return {NameLookup::Outcome::kUnanswered, {}, {}};
        pending->done.wait_for(lock, std::chrono::milliseconds(std::min(left, kLongestWaitMs)));
    }
    return std::move(pending->result);
}

}  // namespace platform

// The program's own getaddrinfo, which the dynamic linker finds before the C library's: it answers a name pinned on
// the calling thread with its address, read as a number, and passes every other call on.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    const platform::GetAddrInfo next = platform::NextGetAddrInfo();
    if (!next)
        return EAI_SYSTEM;
    if (!node || !platform::t_pinnedName || *platform::t_pinnedName != node)
        return next(node, service, hints, result);
    addrinfo numeric{};
    if (hints)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    return next(platform::t_pinnedAddress->c_str(), service, &numeric, result);
}

#include "tests/support/slow_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>

namespace support {

namespace {

std::atomic<int>* SharedCounter() {
    void* memory = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::runtime_error("The proxy cannot map its counter");
    return new (memory) std::atomic<int>(0);
}

}  // namespace

void DrippingProxy::Unmap::operator()(std::atomic<int>* counter) const {
    munmap(counter, sizeof *counter);
}

DrippingProxy::DrippingProxy(int serverPort, int intervalMs, const std::string& address, int port, size_t dripped)
    : m_intervalMs(intervalMs),
      m_dripped(dripped),
      m_clientReads(SharedCounter()),
      m_proxy(
          serverPort, [this](int client, int server, int stop) { Pass(client, server, stop); }, address, port) {}

void DrippingProxy::Pass(int client, int server, int stop) {
    std::string held;  // What the server said and the client has not had yet.
    size_t dripped = 0;
    char buffer[4096];
    for (bool open = true; open;) {
        pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(waits, 3, held.empty() ? -1 : m_intervalMs) < 0 || waits[2].revents != 0)
            break;
        if (waits[0].revents != 0) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            open = got > 0 && write(server, buffer, static_cast<size_t>(got)) == got;
            *m_clientReads += got > 0 ? 1 : 0;
        }
        if (open && waits[1].revents != 0) {
            const ssize_t got = read(server, buffer, sizeof buffer);
            open = got > 0;
            held.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        }
        if (open && !held.empty() && dripped >= m_dripped) {
            open = send(client, held.data(), held.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(held.size());
            held.clear();
        } else if (open && !held.empty() && waits[0].revents == 0 && waits[1].revents == 0) {
            open = send(client, held.data(), 1, MSG_NOSIGNAL) == 1;
            held.erase(0, 1);
            ++dripped;
        }
    }
}

NameServer::NameServer(NameAnswers answers) : m_answers(std::move(answers)) {
    // An address of its own, so that servers of tests that run side by side do not meet on port 53.
    std::random_device random;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool bound = false;
    for (int attempt = 0; attempt < 10 && m_socket >= 0 && !bound; ++attempt) {
        const unsigned pick = random();
        m_address = "127.53." + std::to_string(1 + pick % 254) + "." + std::to_string(1 + (pick >> 8) % 254);
        bound = inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) == 1 &&
                bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (!bound || pipe2(m_stop, O_CLOEXEC) != 0) {
        if (m_socket >= 0)
            close(m_socket);
        throw std::runtime_error("The name server cannot listen on " + m_address + ":53");
    }
    m_server = std::thread([this] { Serve(); });
    // Until a datagram of its own has come through: the first ones sent just after the bind were seen to get lost.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool heard = false;
    for (int attempt = 0; attempt < 100 && !heard; ++attempt) {
        sendto(probe, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        for (int wait = 0; wait < 10 && !heard; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            heard = m_questions > 0;
        }
    }
    close(probe);
    // Probes that were late still count; the count starts after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_questions = 0;
    if (!heard) {
        close(m_stop[1]);
        m_server.join();
        close(m_stop[0]);
        close(m_socket);
        throw std::runtime_error("The name server on " + m_address + ":53 hears nothing");
    }
}

NameServer::~NameServer() {
    close(m_stop[1]);
    m_server.join();
    close(m_stop[0]);
    close(m_socket);
}

int NameServer::QuestionsFor(const std::string& name) const {
    const std::lock_guard lock(m_lock);
    const auto found = m_questionsByName.find(name);
    return found == m_questionsByName.end() ? 0 : found->second;
}

void NameServer::Serve() {
    std::vector<Reply> replies;
    for (;;) {
        int waitMs = -1;
        if (!replies.empty()) {
            const auto next = std::min_element(replies.begin(), replies.end(),
                                               [](const Reply& a, const Reply& b) { return a.due < b.due; });
            waitMs = static_cast<int>(std::max<int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next->due - std::chrono::steady_clock::now())
                    .count(),
                0));
        }
        pollfd waits[] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(waits, 2, waitMs) < 0 || waits[1].revents != 0)
            return;
        if (waits[0].revents != 0) {
            char question[512];
            Reply reply{};
            reply.toLength = sizeof reply.to;
            const ssize_t got = recvfrom(m_socket, question, sizeof question, 0, reinterpret_cast<sockaddr*>(&reply.to),
                                         &reply.toLength);
            if (got > 0) {
                ++m_questions;
                if (std::optional<std::string> answer = Answer({question, static_cast<size_t>(got)})) {
                    reply.bytes = std::move(*answer);
                    reply.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answers.delayMs);
                    replies.push_back(std::move(reply));
                }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto each = replies.begin(); each != replies.end();) {
            if (each->due > now) {
                ++each;
                continue;
            }
            sendto(m_socket, each->bytes.data(), each->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&each->to),
                   each->toLength);
            each = replies.erase(each);
        }
    }
}

std::optional<std::string> NameServer::Answer(std::string_view question) {
    constexpr size_t kHeader = 12;
    constexpr int kTypeA = 1;
    constexpr unsigned char kNoSuchName = 3;
    // The header, then the question's name as labels up to an empty one, its type and its class.
    std::string name;
    size_t at = kHeader;
    while (at < question.size() && question[at] != 0) {
        const auto length = static_cast<unsigned char>(question[at]);
        if ((length & 0xC0) != 0 || at + 1 + length > question.size())
            return std::nullopt;
        name += (name.empty() ? "" : ".") + std::string(question.substr(at + 1, length));
        at += 1 + length;
    }
    const size_t end = at + 5;
    if (question.size() < kHeader || end > question.size())
        return std::nullopt;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    {
        const std::lock_guard lock(m_lock);
        ++m_questionsByName[name];
    }
    const int type = static_cast<unsigned char>(question[at + 1]) << 8 | static_cast<unsigned char>(question[at + 2]);
    if ((m_answers.addresses.empty() && !m_answers.noSuchName) ||
        (m_answers.once && !m_typesAnswered.insert(type).second))
        return std::nullopt;
    std::vector<in_addr> records;
    for (const std::string& text : m_answers.addresses) {
        in_addr address{};
        if (type == kTypeA && !m_answers.noSuchName && inet_pton(AF_INET, text.c_str(), &address) == 1)
            records.push_back(address);
    }
    // The question's id; a response, recursion desired as asked, and available; one question and the records.
    std::string answer(question.substr(0, 2));
    answer += static_cast<char>(0x80 | (question[2] & 0x01));
    answer += static_cast<char>(0x80 | (m_answers.noSuchName ? kNoSuchName : 0));
    answer += std::string("\0\1\0", 3) + static_cast<char>(records.size()) + std::string(4, '\0');
    answer += question.substr(kHeader, end - kHeader);
    for (const in_addr& record : records) {
        // A pointer to the question's name, type A, class IN, no time to live, four bytes.
        answer += std::string("\xC0\x0C\0\1\0\1\0\0\0\0\0\4", 12);
        answer.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return answer;
}

void NameServer::UseInThisProcess(const std::string& options) const {
    char path[] = "/tmp/silent-resolv-XXXXXX";
    const int file = mkstemp(path);
    const std::string text = "nameserver " + m_address + "\n" + (options.empty() ? "" : "options " + options + "\n");
    const bool written = file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0)
        close(file);
    const bool mounted = written && unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // The mount holds the file; the name is not needed any more.
    unlink(path);
    if (!mounted)
        throw std::runtime_error("Cannot put a resolv.conf of its own in place");
}

}  // namespace support

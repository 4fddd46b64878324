#include "tests/support/cutting_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace support {
namespace {

/// Finds a text in a stream of bytes, also when it is split between two reads.
class Finder {
public:
    explicit Finder(const std::string& text) : m_text(text) {}

    /// Where the text starts in `bytes`, 0 when it began in earlier bytes, or npos.
    size_t Find(std::string_view bytes) {
        if (m_text.empty())
            return std::string::npos;
        const std::string seen = m_tail + std::string(bytes);
        if (const size_t at = seen.find(m_text); at != std::string::npos)
            return at < m_tail.size() ? 0 : at - m_tail.size();
        m_tail = seen.substr(seen.size() - std::min(seen.size(), m_text.size() - 1));
        return std::string::npos;
    }

    size_t Size() const { return m_text.size(); }

private:
    const std::string& m_text;
    std::string m_tail;
};

bool WriteAll(int to, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(to, bytes.data(), bytes.size());
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

/// One connection through the proxy: both directions, and whether the client has sent the text that arms the cut.
class Passage {
public:
    Passage(int client, int server, const CutWhen& when)
        : m_client(client),
          m_server(server),
          m_after(when.after),
          m_up(when.clientSends),
          m_down(when.serverSends),
          m_armed(when.after.empty()) {}

    /// Passes on what can be read from the client now; false once the connection is cut or has ended.
    bool PassUp() {
        std::string_view bytes = Read(m_client);
        if (bytes.empty())
            return false;
        size_t from = 0;
        if (!m_armed) {
            const size_t start = m_after.Find(bytes);
            if (start == std::string::npos)
                return WriteAll(m_server, bytes);
            m_armed = true;
            // Watching starts behind the text.
            from = std::min(bytes.size(), start + m_after.Size());
        }
        return PassWatched(m_server, m_up, bytes, from);
    }

    bool PassDown() {
        std::string_view bytes = Read(m_server);
        if (bytes.empty())
            return false;
        return m_armed ? PassWatched(m_client, m_down, bytes, 0) : WriteAll(m_client, bytes);
    }

    bool Cut() const { return m_cut; }

private:
    std::string_view Read(int from) {
        const ssize_t got = read(from, m_buffer, sizeof m_buffer);
        return got > 0 ? std::string_view(m_buffer, static_cast<size_t>(got)) : std::string_view();
    }

    /// Passes the bytes up to the watched text and cuts there; `from` is where watching starts.
    bool PassWatched(int to, Finder& finder, std::string_view bytes, size_t from) {
        const size_t at = finder.Find(bytes.substr(from));
        if (at == std::string::npos)
            return WriteAll(to, bytes);
        // What came before the text still arrives.
        WriteAll(to, bytes.substr(0, from + at));
        m_cut = true;
        return false;
    }

    int m_client;
    int m_server;
    Finder m_after;
    Finder m_up;
    Finder m_down;
    bool m_armed;
    bool m_cut = false;
    char m_buffer[16384];
};

}  // namespace

CuttingProxy::CuttingProxy(int serverPort, CutWhen when, const std::string& address, int port)
    : m_when(std::move(when)),
      m_proxy(
          serverPort, [this](int client, int server, int stop) { Pass(client, server, stop); }, address, port) {}

void CuttingProxy::Pass(int client, int server, int stop) {
    Passage passage(client, server, m_when);
    for (bool open = true; open;) {
        pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(waits, 3, -1) < 0 || waits[2].revents != 0)
            break;
        if (waits[0].revents != 0)
            open = passage.PassUp();
        if (open && waits[1].revents != 0)
            open = passage.PassDown();
    }
    if (passage.Cut())
        ++m_cuts;
    // A reset, as a failing network gives, rather than an orderly end.
    const linger abort{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace support

#include "platform/ado/login_deadline.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/network.h"

namespace platform::ado {
namespace {

/// A client socket of its own, connected over TCP to `address` and `port`.
class Client {
public:
    Client(const std::string& address, int port) : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        if (connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            ADD_FAILURE() << "cannot connect to " << address << ":" << port;
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { close(m_socket); }

    /// Whether the socket was shut down: a read then ends at once, once what the peer sent has been read, where a
    /// peer that sends nothing more would leave it waiting. What a peer sends after the shut-down resets the
    /// connection.
    bool IsShutDown() const {
        char bytes[256];
        ssize_t got = 0;
        while ((got = recv(m_socket, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_socket;
};

/// The watch may end only the login's own connection: every other session of the process, open before or opened
/// meanwhile to another server, goes on. A login's own is told by its server, and by being new.
TEST(LoginDeadline, ShutsDownTheNewSocketsToTheLoginsServerAndNoOther) {
    const support::SilentListener server;
    const support::SilentListener other("127.0.0.2", 0);
    const Client before("127.0.0.1", server.Port());
    LoginDeadline deadline(std::chrono::milliseconds(200), std::chrono::milliseconds(200),
                           {{"127.0.0.1", server.Port()}});
    const Client login("127.0.0.1", server.Port());
    const Client elsewhere("127.0.0.2", other.Port());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(deadline.End());
    EXPECT_TRUE(login.IsShutDown());
    EXPECT_FALSE(before.IsShutDown()) << "a session open before the login";
    EXPECT_FALSE(elsewhere.IsShutDown()) << "a new session to another server";
    char byte = 0;
    EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), -1) << "a socket that is not TCP";
    close(pair[0]);
    close(pair[1]);
}

/// A server that has answered within the login's turn is slow, not silent: its login is watched until the end of the
/// whole time, and cut only then, while one that never answered is cut at the end of its turn.
TEST(LoginDeadline, KeepsALoginWhoseServerHasAnsweredUntilTheEndOfTheWholeTime) {
    using std::chrono::milliseconds;
    const support::DrippingPeer answering("x", 50);
    const support::SilentListener silent;
    LoginDeadline slow(milliseconds(300), milliseconds(1'200), {{"127.0.0.1", answering.Port()}});
    const Client slowLogin("127.0.0.1", answering.Port());
    LoginDeadline quiet(milliseconds(300), milliseconds(1'200), {{"127.0.0.1", silent.Port()}});
    const Client quietLogin("127.0.0.1", silent.Port());
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(quietLogin.IsShutDown());
    EXPECT_FALSE(slowLogin.IsShutDown());
    std::this_thread::sleep_for(milliseconds(900));
    EXPECT_TRUE(quiet.End());
    EXPECT_TRUE(slow.End());
    EXPECT_TRUE(slowLogin.IsShutDown());
}

/// A login that ends just as the deadline comes may have had its socket shut down by the watch: what End says must be
/// what happened to the socket, or a session that the watch cut would be taken as connected.
TEST(LoginDeadline, EndTellsWhetherTheSocketWasShutDown) {
    const support::SilentListener server;
    constexpr auto kTimeout = std::chrono::milliseconds(2);
    int disagreements = 0;
    // Each round ends about when its deadline comes, where a decision taken before the watch has ended goes wrong.
    for (int round = 0; round < 2'000; ++round) {
        const auto start = std::chrono::steady_clock::now();
        LoginDeadline deadline(kTimeout, kTimeout, {{"127.0.0.1", server.Port()}});
        const Client login("127.0.0.1", server.Port());
        // A socket opened after the deadline is no login's, on a machine that was busy.
        const bool counts = std::chrono::steady_clock::now() - start < kTimeout;
        std::this_thread::sleep_for(std::chrono::microseconds(1'900 + (round % 5) * 50));
        const bool passed = deadline.End();
        disagreements += counts && passed != login.IsShutDown() ? 1 : 0;
        // Taken off the listener's queue, which would fill, once the client's end has been looked at.
        close(accept4(server.Socket(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace platform::ado

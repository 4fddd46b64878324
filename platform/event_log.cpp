#include "platform/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/descriptor.h"
#include "platform/fixed_text.h"

// syslog(3) is not safe in a signal handler, hides its failures and has one source name for the whole process,
// which PAM sets too. So this speaks to the log's socket itself.
namespace platform {
namespace {

// A log daemon that hangs must not keep a crashed process alive.
constexpr timeval kSendTimeout = {5, 0};

std::atomic<const char*> g_socketPath{nullptr};

/// Returns an errno value.
int Send(int socketType, const msghdr& message) {
    const char* const path = g_socketPath;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string_view(path ? path : _PATH_LOG).copy(address.sun_path, sizeof address.sun_path - 1);

    const Descriptor log(::socket(AF_UNIX, socketType | SOCK_CLOEXEC, 0));
    const bool sent = log &&
                      ::setsockopt(log.Get(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout) == 0 &&
                      ::connect(log.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      TEMP_FAILURE_RETRY(::sendmsg(log.Get(), &message, MSG_NOSIGNAL)) >= 0;
    return sent ? 0 : errno;
}

iovec Piece(std::string_view text) {
    return {const_cast<char*>(text.data()), text.size()};
}

}  // namespace

ErrorCode WriteEvent(std::string_view source, EventLevel level, uint32_t id, std::string_view text) {
    FixedText<512> header;
    header << '<' << (LOG_USER | static_cast<uint32_t>(level)) << '>' << source << '['
           << static_cast<uint32_t>(::getpid()) << "]: [event " << id << "] ";
    iovec pieces[] = {Piece(header.View()), Piece(text), Piece({"\0", 1})};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = std::size(pieces) - 1;
    int error = Send(SOCK_DGRAM, message);
    if (error == EPROTOTYPE) {
        // Some daemons listen on a stream, where a NUL ends the record.
        message.msg_iovlen = std::size(pieces);
        error = Send(SOCK_STREAM, message);
    }
    return FromErrno(error);
}

void SetEventLogSocket(const char* path) {
    g_socketPath = path;
}

}  // namespace platform

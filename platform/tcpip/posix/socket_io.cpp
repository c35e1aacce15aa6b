// POSIX sockets.  Descriptors are non-blocking throughout, so every wait is a
// poll bounded by the caller's deadline, and no send can raise SIGPIPE
// (MSG_NOSIGNAL, or SO_NOSIGPIPE where that is the platform's way).
#include "platform/tcpip/socket_io.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tcpip/tcpip.h"

#ifndef MSG_NOSIGNAL
// Lets send_nowait pass the flag everywhere; where it is missing, make_socket relies on
// SO_NOSIGPIPE if the platform defines it.
#define MSG_NOSIGNAL 0
#endif

namespace qtcpip {

void Socket::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second reset do nothing; otherwise it could close an unrelated descriptor that
        // has since been given the same number.
        fd_ = -1;
    }
}

namespace {

// Reads errno, so it must run straight after the failed call. POSIX allows the two codes to
// differ, hence both tests.
bool would_block_errno() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// A new non-blocking, close-on-exec stream socket that never raises SIGPIPE.
Socket make_socket(int family) {
    Socket s(::socket(family, SOCK_STREAM, 0));
    if (!s.valid()) {
        return s;
    }
    int flags = ::fcntl(s.fd(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(s.fd(), F_SETFD, FD_CLOEXEC) < 0) {
        // A descriptor left in blocking mode could stall past the deadline, so a half-configured
        // socket is closed and returned as invalid.
        s.reset();
        return s;
    }
#if defined(SO_NOSIGPIPE)
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return s;
}

std::string address_text(const sockaddr* sa) {
    // Large enough for IPv4 text too; a family other than these two yields an empty string.
    char text[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text,
                    sizeof text);
    } else if (sa->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text,
                    sizeof text);
    }
    return text;
}

// One connect attempt to one address, waiting until d.
int connect_one(const addrinfo* ai, Deadline d, Socket& out) {
    Socket s = make_socket(ai->ai_family);
    if (!s.valid()) {
        return TCP_ERR_CONNECT;
    }
    if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
        // An interrupted connect carries on in the background, just like EINPROGRESS, so both are
        // waited for instead of calling connect again.
        if (errno != EINPROGRESS && errno != EINTR) {
            return TCP_ERR_CONNECT;
        }
        int waited = wait_socket(s.fd(), true, d);
        if (waited != 0) {
            return waited;
        }
        // Writable only means that the attempt has ended. SO_ERROR tells how: a refused connection
        // also wakes the poll, but leaves ECONNREFUSED here and so gives TCP_ERR_CONNECT.
        int so_error = 0;
        socklen_t len = sizeof so_error;
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) {
            return TCP_ERR_CONNECT;
        }
    }
    // Sends small writes at once instead of holding them back for an acknowledgement. The result
    // is ignored because the connection works without it.
    int one = 1;
    ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Handed over only on success, so a failed attempt leaves out untouched.
    out = std::move(s);
    return 0;
}

} // namespace

bool sockets_usable() {
    Socket probe(::socket(AF_INET, SOCK_STREAM, 0));
    if (probe.valid()) {
        return true;
    }
    // Reached only when IPv4 fails, so a host with IPv6 alone still counts as usable.
    Socket probe6(::socket(AF_INET6, SOCK_STREAM, 0));
    return probe6.valid();
}

int connect_to(const char* host, int port, Deadline d, Socket& out, std::string& peer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as digits, so no service name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host_without_brackets(host).c_str(), service.c_str(), &hints, &list) != 0 ||
        list == nullptr) {
        return TCP_ERR_RESOLVE;
    }
    // A name may resolve to several addresses; peer is written only when an attempt succeeds, so
    // it names the address that answered. The list must stay allocated until these attempts are
    // over.
    int result = attempt_each_address(list, d, [&](const addrinfo* ai, Deadline share) {
        int one = connect_one(ai, share, out);
        if (one == 0)
            peer = address_text(ai->ai_addr);
        return one;
    });
    ::freeaddrinfo(list);
    return result;
}

int wait_socket(int fd, bool for_write, Deadline d) {
    for (;;) {
        pollfd p{};
        p.fd = fd;
        p.events = for_write ? POLLOUT : POLLIN;
        // The time left is taken from the fixed deadline on each pass, so a signal that interrupts
        // the poll does not restart the full wait.
        int n = ::poll(&p, 1, remaining_ms(d));
        if (n > 0) {
            // Errors and hang-ups are reported by the call that follows.
            return 0;
        }
        if (n == 0) {
            return TCP_ERR_TIMEOUT;
        }
        if (errno != EINTR) {
            return TCP_ERR_IO;
        }
    }
}

// May accept fewer than length bytes, so the caller has to send the rest. On -1, would_block true
// means wait and try again; false means a real failure, with errno still set for
// last_transfer_failure.
long send_nowait(int fd, const char* data, std::size_t length, bool& would_block) {
    for (;;) {
        would_block = false;
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        would_block = would_block_errno();
        return -1;
    }
}

// With a non-zero room, 0 means that the peer closed its side; -1 is to be read as for
// send_nowait.
long recv_nowait(int fd, char* buffer, std::size_t room, bool& would_block) {
    for (;;) {
        would_block = false;
        ssize_t n = ::recv(fd, buffer, room, 0);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        would_block = would_block_errno();
        return -1;
    }
}

// Depends on errno from the failed transfer, so call it before anything else can overwrite that.
// EPIPE counts as a hang-up only when sending.
int last_transfer_failure(bool sending) {
    if (errno == ECONNRESET || (sending && errno == EPIPE))
        return TCP_ERR_CLOSED;
    return TCP_ERR_IO;
}

PeekState peek_socket(int fd) {
    char byte = 0;
    for (;;) {
        // MSG_PEEK leaves the byte queued for the next real read. Only the kernel's queue is seen:
        // bytes already moved into a LineBuffer or a socket BIO do not show up here.
        ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            return PeekState::Data;
        }
        if (n == 0) {
            return PeekState::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        return would_block_errno() ? PeekState::Nothing : PeekState::Error;
    }
}

} // namespace qtcpip

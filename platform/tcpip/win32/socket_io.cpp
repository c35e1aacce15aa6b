// Winsock.  Sockets are non-blocking throughout, so every wait is a WSAPoll
// bounded by the caller's deadline.  A socket is kept in the int the
// connection holds: on 32-bit Windows a SOCKET fits, and INVALID_SOCKET reads
// as -1.
#include "platform/tcpip/socket_io.h"

#include <mutex>
#include <string>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/tcpip/tcpip.h"

namespace qtcpip {

namespace {

static_assert(sizeof(SOCKET) <= sizeof(int) || sizeof(void*) > 4,
              "a socket must fit the descriptor the connection keeps");

// The step through unsigned keeps a negative int from being sign-extended where SOCKET is wider
// than int.
SOCKET as_socket(int fd) {
    return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

int as_fd(SOCKET s) {
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

// Winsock must be started once per process before any socket call; it stays
// started until the process ends.
bool winsock_ready() {
    static std::once_flag once;
    static bool ready = false;
    // The outcome of the single attempt is kept: if WSAStartup fails, later calls return false
    // without trying again.
    std::call_once(once, [] {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

bool would_block_error(int err) {
    return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS;
}

// Returns an invalid Socket on failure, including when the socket cannot be made non-blocking,
// since the code here relies on calls that return at once. WSA_FLAG_NO_HANDLE_INHERIT keeps child
// processes from inheriting the handle.
Socket make_socket(int family) {
    if (!winsock_ready()) {
        return Socket();
    }
    Socket s(as_fd(::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!s.valid()) {
        return s;
    }
    u_long nonblocking = 1;
    if (::ioctlsocket(as_socket(s.fd()), FIONBIO, &nonblocking) != 0) {
        s.reset();
    }
    return s;
}

std::string address_text(const sockaddr* sa) {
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

// out is assigned only on success, so after a failed address it is as the caller left it and the
// next address can be tried.
int connect_one(const addrinfo* ai, Deadline d, Socket& out) {
    Socket s = make_socket(ai->ai_family);
    if (!s.valid()) {
        return TCP_ERR_CONNECT;
    }
    if (::connect(as_socket(s.fd()), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        if (!would_block_error(::WSAGetLastError())) {
            return TCP_ERR_CONNECT;
        }
        // A non-blocking connect normally reports WSAEWOULDBLOCK while the attempt goes on; the
        // socket becomes writable once it is connected. A timeout is passed on as it is.
        int waited = wait_socket(s.fd(), true, d);
        if (waited != 0) {
            return waited;
        }
        // A finished wait does not prove success. The attempt's own result is read from SO_ERROR,
        // where a refused connection leaves a nonzero code.
        int so_error = 0;
        int len = sizeof so_error;
        if (::getsockopt(as_socket(s.fd()), SOL_SOCKET, SO_ERROR,
                         reinterpret_cast<char*>(&so_error), &len) != 0 ||
            so_error != 0) {
            return TCP_ERR_CONNECT;
        }
    }
    // Sends small writes without waiting to merge them. The result is not checked, because the
    // connection works without the option.
    BOOL one = TRUE;
    ::setsockopt(as_socket(s.fd()), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
    out = std::move(s);
    return 0;
}

// Winsock takes lengths as int. A request for 3000000000 bytes becomes 2147483647, so callers must
// go by the count returned and not assume that all was moved.
int chunk(std::size_t length) {
    return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
}

} // namespace

void Socket::reset() {
    if (fd_ >= 0) {
        ::closesocket(as_socket(fd_));
        // Marks the socket as closed, so a second reset does nothing and cannot close a handle the
        // system has since reused.
        fd_ = -1;
    }
}

bool sockets_usable() {
    if (!winsock_ready()) {
        return false;
    }
    Socket probe(as_fd(::socket(AF_INET, SOCK_STREAM, 0)));
    if (probe.valid()) {
        return true;
    }
    // Tried only when IPv4 fails, so a machine with IPv6 alone still counts as usable.
    Socket probe6(as_fd(::socket(AF_INET6, SOCK_STREAM, 0)));
    return probe6.valid();
}

int connect_to(const char* host, int port, Deadline d, Socket& out, std::string& peer) {
    if (!winsock_ready()) {
        return TCP_ERR_CONNECT;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is already a number, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host_without_brackets(host).c_str(), service.c_str(), &hints, &list) != 0 ||
        list == nullptr) {
        return TCP_ERR_RESOLVE;
    }
    // Each address gets its own deadline, share, instead of d. peer is written only for the
    // address that connected, and the list must stay allocated until the attempts are over.
    int result = attempt_each_address(list, d, [&](const addrinfo* ai, Deadline share) {
        int one = connect_one(ai, share, out);
        if (one == 0)
            peer = address_text(ai->ai_addr);
        return one;
    });
    ::freeaddrinfo(list);
    return result;
}

// 0 means the next call will not block, not that it will succeed.
int wait_socket(int fd, bool for_write, Deadline d) {
    WSAPOLLFD p{};
    p.fd = as_socket(fd);
    p.events = for_write ? POLLWRNORM : POLLRDNORM;
    int n = ::WSAPoll(&p, 1, remaining_ms(d));
    if (n > 0) {
        // Errors and hang-ups are reported by the call that follows.
        return 0;
    }
    return n == 0 ? TCP_ERR_TIMEOUT : TCP_ERR_IO;
}

// A result of -1 with would_block set means wait and try again. With would_block clear it is a
// real failure, whose code is still in WSAGetLastError.
long send_nowait(int fd, const char* data, std::size_t length, bool& would_block) {
    would_block = false;
    int n = ::send(as_socket(fd), data, chunk(length), 0);
    if (n >= 0) {
        return n;
    }
    would_block = would_block_error(::WSAGetLastError());
    return -1;
}

long recv_nowait(int fd, char* buffer, std::size_t room, bool& would_block) {
    would_block = false;
    int n = ::recv(as_socket(fd), buffer, chunk(room), 0);
    if (n >= 0) {
        return n;
    }
    would_block = would_block_error(::WSAGetLastError());
    return -1;
}

// Call this straight after the failed transfer, as another Winsock call may overwrite the error it
// reads. WSAESHUTDOWN counts as closed only when sending.
int last_transfer_failure(bool sending) {
    int err = ::WSAGetLastError();
    if (err == WSAECONNRESET || err == WSAECONNABORTED || (sending && err == WSAESHUTDOWN))
        return TCP_ERR_CLOSED;
    return TCP_ERR_IO;
}

// MSG_PEEK leaves the byte queued, so a later receive still gets it. A count of 0 means the peer
// has finished sending.
PeekState peek_socket(int fd) {
    char byte = 0;
    // The socket is non-blocking, so a peek with nothing there returns at once.
    int n = ::recv(as_socket(fd), &byte, 1, MSG_PEEK);
    if (n > 0) {
        return PeekState::Data;
    }
    if (n == 0) {
        return PeekState::Closed;
    }
    return would_block_error(::WSAGetLastError()) ? PeekState::Nothing : PeekState::Error;
}

} // namespace qtcpip

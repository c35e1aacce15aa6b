/*
 * Opens a non-blocking stream socket to a Unix path or a TCP host and carries lines over it. The
 * socket calls are tried first, and poll is used to wait, up to the time-out, when they would
 * block. Received bytes gather in buffer_, from which read_line cuts one line per call, so lines
 * that arrive together are kept for later calls. A failed send or read leaves its reason in
 * error_, while a failed connect reports through the caller's string.
 */
#include "host/socket_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qhost {

namespace {

// A server's reply line is short (RFC 5321 allows 512 octets); this bounds
// what a misbehaving peer can make us hold.
constexpr size_t kMaxLine = 8192;

// True means the descriptor is ready or has an error pending. The socket call that follows finds
// out which.
bool wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

// Non-blocking connect, finished within the time-out.
bool connect_within(int fd, const sockaddr* addr, socklen_t len, int timeout_ms) {
    if (::connect(fd, addr, len) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    if (!wait_fd(fd, POLLOUT, timeout_ms)) {
        errno = ETIMEDOUT;
        return false;
    }
    // Being writable does not mean being connected: a refused connection also ends the wait, and
    // SO_ERROR holds the real result.
    int err = 0;
    socklen_t n = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0)
        return false;
    // Callers build their message from errno, so a late failure has to read like an immediate one.
    errno = err;
    return err == 0;
}

UniqueFd open_unix(const std::string& path, int timeout_ms, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "the socket path " + path + " is too long";
        return UniqueFd();
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid() ||
        !connect_within(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr, timeout_ms)) {
        *error = errno_text("cannot connect to " + path);
        return UniqueFd();
    }
    return fd;
}

// Tries the resolved addresses in the order getaddrinfo gives them, and the first that connects
// wins. Each has the full time-out to itself, so 2 silent addresses at 10 seconds take about 20.
// If all fail, the error is that of the last one.
UniqueFd open_tcp(const std::string& host, int port, int timeout_ms, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string where = host + ":" + std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return UniqueFd();
    }
    // Frees the list on every return below, including the one from inside the loop.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
    *error = "cannot connect to " + where;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (fd.valid() && connect_within(fd.get(), a->ai_addr, a->ai_addrlen, timeout_ms))
            return fd;
        *error = errno_text("cannot connect to " + where);
    }
    return UniqueFd();
}

} // namespace

std::unique_ptr<SocketChannel> SocketChannel::connect(const DeliveryTarget& target, int timeout_ms,
                                                      std::string* error) {
    // A non-empty socket path takes precedence over host and port.
    UniqueFd fd = target.socket_path.empty() ? open_tcp(target.host, target.port, timeout_ms, error)
                                             : open_unix(target.socket_path, timeout_ms, error);
    if (!fd.valid())
        return nullptr;
    return std::unique_ptr<SocketChannel>(new SocketChannel(std::move(fd), timeout_ms));
}

bool SocketChannel::wait_for(short events) {
    if (wait_fd(fd_.get(), events, timeout_ms_))
        return true;
    error_ = "the server did not answer within " + std::to_string(timeout_ms_ / 1000) + " seconds";
    return false;
}

bool SocketChannel::send(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
        // process.
        ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take just part of the data; the loop goes on with the rest.
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(POLLOUT))
                return false;
            continue;
        }
        error_ = errno_text("sending to the server failed");
        return false;
    }
    return true;
}

// Gives the line without its "\n" or "\r\n". An empty line is a success with an empty string.
bool SocketChannel::read_line(std::string* line) {
    for (;;) {
        size_t eol = buffer_.find('\n');
        if (eol != std::string::npos) {
            line->assign(buffer_, 0, eol);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            // What follows the newline stays for the next call: from "250-a\r\n250 b\r\n" the
            // first call gives "250-a" and leaves "250 b\r\n".
            buffer_.erase(0, eol + 1);
            return true;
        }
        // Checked before each read, so the buffer can pass the limit by one chunk: at 8192 bytes
        // another 4096 may come in, 12288 at most.
        if (buffer_.size() > kMaxLine) {
            error_ = "the server sent a line longer than " + std::to_string(kMaxLine) + " bytes";
            return false;
        }
        char chunk[4096];
        ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            continue;
        }
        // Bytes of an unfinished line are not handed out when the peer closes.
        if (n == 0) {
            error_ = "the server closed the connection";
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_for(POLLIN))
                return false;
            continue;
        }
        error_ = errno_text("reading from the server failed");
        return false;
    }
}

} // namespace qhost

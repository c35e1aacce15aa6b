// Plain sockets: resolving and connecting within a deadline, and reads and
// writes that wait for the socket with poll instead of blocking.  Every
// operating-system socket call of the library lives in a back end's
// socket_io.cpp; what is the same for every back end is in socket_common.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/tcpip/deadline.h"
#include "platform/tcpip/tcpip.h"

namespace qtcpip {

// Owns one socket descriptor.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

  private:
    int fd_ = -1;
};

// True when a stream socket can be made at all.
bool sockets_usable();

// Resolves host (name, IPv4 or IPv6 literal, the latter also in brackets) and
// connects to the first of its addresses that accepts, all before d.  On
// success fills out and peer (the address as text) and returns 0, else an
// error code.
int connect_to(const char* host, int port, Deadline d, Socket& out, std::string& peer);

// Waits until fd is readable (for_write false) or writable.  0, or
// TCP_ERR_TIMEOUT / TCP_ERR_IO.
int wait_socket(int fd, bool for_write, Deadline d);

// One receive of at most room bytes, waiting until d for data to arrive.
IoResult recv_some(int fd, char* buffer, std::size_t room, Deadline d);
// Sends all of data before d; 0 or an error code.
int send_all(int fd, const char* data, std::size_t length, Deadline d);

// Non-blocking primitives for the TLS transport: bytes moved, 0 at end of
// stream, -1 with would_block set when the call must be retried later.
long send_nowait(int fd, const char* data, std::size_t length, bool& would_block);
long recv_nowait(int fd, char* buffer, std::size_t room, bool& would_block);

// What the failure of the last send (sending) or receive of this thread was:
// TCP_ERR_CLOSED when the peer reset or ended the connection, else TCP_ERR_IO.
int last_transfer_failure(bool sending);

// "[::1]" names the same host as "::1".
std::string host_without_brackets(const char* host);

// Tries the addresses of a resolved list (anything with ai_next) one after
// another until attempt returns 0, each with an equal share of the time left,
// so one address that swallows packets cannot starve the others.  Returns
// attempt's last result, TCP_ERR_CONNECT for an empty list.
template <class Address, class Attempt>
int attempt_each_address(const Address* list, Deadline d, Attempt attempt) {
    int count = 0;
    for (const Address* a = list; a != nullptr; a = a->ai_next)
        ++count;
    int result = TCP_ERR_CONNECT;
    for (const Address* a = list; a != nullptr; a = a->ai_next, --count) {
        Deadline share = Clock::now() + (d - Clock::now()) / count;
        result = attempt(a, share);
        if (result == 0)
            break;
    }
    return result;
}

// What an immediate look at the socket finds, without taking anything.
enum class PeekState { Nothing, Data, Closed, Error };
PeekState peek_socket(int fd);

} // namespace qtcpip

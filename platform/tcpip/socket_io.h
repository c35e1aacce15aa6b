// Plain sockets: resolving and connecting within a deadline, and reads and
// writes that wait for the socket with poll instead of blocking.  Every
// operating-system socket call of the library lives in socket_io.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/tcpip/deadline.h"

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

// What an immediate look at the socket finds, without taking anything.
enum class PeekState { Nothing, Data, Closed, Error };
PeekState peek_socket(int fd);

} // namespace qtcpip

// The parts of the socket layer that are the same over every back end: the
// descriptor's ownership, host names in brackets, and the waits of a receive
// and a whole send, built on each back end's non-blocking calls.
#include "platform/tcpip/socket_io.h"

namespace qtcpip {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string host_without_brackets(const char* host) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

IoResult recv_some(int fd, char* buffer, std::size_t room, Deadline d) {
    for (;;) {
        bool would_block = false;
        long n = recv_nowait(fd, buffer, room, would_block);
        if (n >= 0) {
            return IoResult{n, 0};
        }
        if (!would_block) {
            return IoResult{0, last_transfer_failure(false)};
        }
        if (int waited = wait_socket(fd, false, d); waited != 0) {
            return IoResult{0, waited};
        }
    }
}

int send_all(int fd, const char* data, std::size_t length, Deadline d) {
    while (length > 0) {
        bool would_block = false;
        long n = send_nowait(fd, data, length, would_block);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (!would_block) {
            return last_transfer_failure(true);
        }
        if (int waited = wait_socket(fd, true, d); waited != 0) {
            return waited;
        }
    }
    return 0;
}

} // namespace qtcpip

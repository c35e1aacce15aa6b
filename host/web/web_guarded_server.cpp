/*
 * Serves each connection under limits of time and number. The library hands a socket to
 * process_and_close_socket, which refuses it or admits, serves and releases it, and then closes
 * it. serve gives each request a fresh DeadlineStream, and the waits of both go through wait_for,
 * which wakes at short intervals to look at cutting_. The counts per client and the set of open
 * sockets are shared between threads under mutex_.
 */
#include "host/web/web_guarded_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/web/web_task_queue.h"

namespace qweb {

namespace {

using Clock = std::chrono::steady_clock;

// Links a handler to the serve loop that runs it: both are on the same thread, so one worker's
// request to close does not touch another's connection.
thread_local bool t_close_after_answer = false;

// How often a wait looks whether the server is stopping.
constexpr auto kSlice = std::chrono::milliseconds(100);

std::string address_text(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text,
                    sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text,
                    sizeof text);
    return text;
}

int port_of(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return 0;
}

std::string peer_of(socket_t sock, int* port = nullptr) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // On failure the port is left as it was and the address is empty; admit then counts such
    // connections together under the empty key.
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return "";
    if (port)
        *port = port_of(addr);
    return address_text(addr);
}

// Waits for events on sock until deadline, looking at cutting between slices.
// True when they came.
bool wait_for(socket_t sock, short events, Clock::time_point deadline,
              const std::atomic<bool>& cutting) {
    for (;;) {
        if (cutting)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{sock, events, 0};
        // With 250 ms left the waits are 100, 100 and 50 ms, so a stop is noticed within about one
        // slice.
        int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        // Also true for a hang-up or socket error, which the recv or send that follows then
        // reports.
        if (n > 0)
            return true;
        // An interrupted poll goes round again with the time left worked out anew, so signals do
        // not lengthen the wait.
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// One request's stream: every read must come before the request's deadline,
// and a stop ends any wait.  Reads go through a buffer of the stream's own, as
// with the library's own stream (its header reader takes a byte at a time).
class DeadlineStream : public httplib::Stream {
  public:
    // The read deadline is fixed here and no later read moves it, so a client sending a byte at a
    // time gains nothing. The limits and the flag are held by reference and must outlive the
    // stream.
    DeadlineStream(socket_t sock, const ConnectionLimits& limits, const std::atomic<bool>& cutting)
        : sock_(sock), limits_(limits), cutting_(cutting),
          read_deadline_(Clock::now() + limits.request_deadline) {}

    bool is_readable() const override {
        // Bytes already in the buffer are gone from the socket, so poll would not report them;
        // they have to be looked at first.
        return start_ < end_ || wait_for(sock_, POLLIN, read_deadline_, cutting_);
    }
    bool is_writable() const override {
        // Unlike reads, each write gets a timeout of its own, so a long answer may take longer in
        // total.
        return wait_for(sock_, POLLOUT, Clock::now() + limits_.write_timeout, cutting_);
    }
    ssize_t read(char* ptr, size_t size) override {
        // The socket is read just when the buffer is empty. If recv brings 300 bytes and the
        // caller takes one at a time, 300 calls cost one recv. A closed peer gives 0, an error or
        // a missed deadline -1.
        if (start_ == end_) {
            if (!is_readable())
                return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that
            // would end the process. The count returned may be less than size.
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_of(sock_, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            ip = address_text(addr);
            port = port_of(addr);
        }
    }
    socket_t socket() const override { return sock_; }

  private:
    socket_t sock_;
    const ConnectionLimits& limits_;
    const std::atomic<bool>& cutting_;
    Clock::time_point read_deadline_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

// A whole answer in one non-blocking send: a client that does not read gets
// nothing rather than holding the thread that accepts connections.
void refuse(socket_t sock, const char* why) {
    // The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
    // characters.
    std::string body = std::string("{\"status\":\"error\",\"error\":\"") + why + "\"}";
    std::string reply = "HTTP/1.1 503 Service Unavailable\r\n"
                        "Content-Type: application/json\r\n"
                        "Cache-Control: no-store\r\n"
                        "Retry-After: 5\r\n"
                        "Connection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    ssize_t ignored = ::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

void close_socket(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace

void GuardedServer::close_after_answer() {
    t_close_after_answer = true;
}

void GuardedServer::cut_connections() {
    // The flag must be set before the lock is taken: a socket admitted earlier is in open_ and is
    // shut down below, while one admitted later finds the flag set when serve starts its loop.
    cutting_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Shut down but not closed: the descriptor still belongs to the worker serving it, and its
    // number could be reused if it were closed here.
    for (socket_t sock : open_)
        ::shutdown(sock, SHUT_RDWR);
}

bool GuardedServer::admit(const std::string& client, socket_t sock) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Creates the entry at 0 for a new address. With a limit of 16, the 16th connection sees 15
    // and is let in, the 17th sees 16 and is refused.
    int& count = per_client_[client];
    if (count >= limits_.per_client) {
        // Reached when the limit is 0 or less; the entry just made is taken out again so that
        // refused addresses do not pile up.
        if (count == 0)
            per_client_.erase(client);
        return false;
    }
    ++count;
    open_.insert(sock);
    return true;
}

void GuardedServer::release(const std::string& client, socket_t sock) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(sock);
    // Undoes one successful admit, so it must run once for each. Dropping the entry at 0 keeps
    // just addresses with open connections in the map.
    if (--per_client_[client] <= 0)
        per_client_.erase(client);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    bool served = false;
    if (cutting_) {
        // Stopping: nothing more is served.
    } else if (BoundedTaskQueue::overflowing()) {
        refuse(sock, "the web front end is busy; try again shortly");
    } else {
        std::string client = peer_of(sock);
        if (!admit(client, sock)) {
            refuse(sock, "too many connections from this address");
        } else {
            served = serve(sock);
            // Must come before the close: cut_connections would otherwise find a descriptor in
            // open_ that may already stand for another connection.
            release(client, sock);
        }
    }
    close_socket(sock);
    return served;
}

// Between requests the connection may rest for the keep-alive time; then each
// request must be read whole within the deadline.
bool GuardedServer::wait_for_request(socket_t sock) {
    return wait_for(sock, POLLIN, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_),
                    cutting_);
}

bool GuardedServer::serve(socket_t sock) {
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !cutting_; --left) {
        if (!wait_for_request(sock))
            break;
        DeadlineStream stream(sock, limits_, cutting_);
        bool closed = false;
        // The thread goes on to other connections, so a flag left from an earlier one would end
        // this one after its first answer.
        t_close_after_answer = false;
        // On the last permitted request left is 1, which tells the library to announce the close
        // in its answer.
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || t_close_after_answer)
            break;
    }
    return ok;
}

} // namespace qweb

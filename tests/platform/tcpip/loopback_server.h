// Small loopback servers for the TCP/IP library's tests: a listening socket on
// a free port of 127.0.0.1 or ::1 and a thread that runs a script for every
// connection it accepts, in plain text or TLS.  Server threads block SIGPIPE
// for themselves only, so the test process keeps the default action and a
// SIGPIPE raised by the library under test would still end it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tcpip_test {

// A server-side TLS context for one certificate and key (PEM files).
class ServerTls {
  public:
    ServerTls(const std::string& cert_path, const std::string& key_path)
        : ctx_(SSL_CTX_new(TLS_server_method())) {
        if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, cert_path.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("server TLS context for " + cert_path);
        }
    }
    ~ServerTls() { SSL_CTX_free(ctx_); }
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;
    SSL_CTX* get() const { return ctx_; }

  private:
    SSL_CTX* ctx_;
};

// One accepted connection, blocking with generous time-outs so that a test
// that goes wrong fails instead of hanging.
class ServerConn {
  public:
    explicit ServerConn(int fd) : fd_(fd) {
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~ServerConn() { close(); }
    ServerConn(const ServerConn&) = delete;
    ServerConn& operator=(const ServerConn&) = delete;

    bool send(std::string_view data) {
        while (!data.empty()) {
            long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                                     : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends data in pieces of chunk bytes with a pause between them, so that
    // the client sees them arrive separately.
    bool send_slowly(std::string_view data, std::size_t chunk, int pause_ms = 2) {
        for (std::size_t at = 0; at < data.size(); at += chunk) {
            if (!send(data.substr(at, chunk))) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        return true;
    }

    // One line with its line end; empty at end of stream.
    std::string recv_line() {
        std::string line;
        char c = 0;
        while (read_byte(c)) {
            line += c;
            if (c == '\n') {
                break;
            }
        }
        return line;
    }

    // Everything until the peer closes.
    std::string recv_all() {
        std::string all;
        char c = 0;
        while (read_byte(c)) {
            all += c;
        }
        return all;
    }

    bool start_tls(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) != 1) {
            ERR_clear_error();
            return false;
        }
        return true;
    }

    void close() {
        if (ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    bool read_byte(char& c) {
        long n = ssl_ != nullptr ? SSL_read(ssl_, &c, 1) : ::recv(fd_, &c, 1, 0);
        return n == 1;
    }

    int fd_;
    SSL* ssl_ = nullptr;
};

class LoopbackServer {
  public:
    using Script = std::function<void(ServerConn&)>;

    // Listens on address ("127.0.0.1" or "::1") port 0 and runs script for
    // each accepted connection on a thread of its own.
    explicit LoopbackServer(Script script, const std::string& address = "127.0.0.1")
        : script_(std::move(script)) {
        bool v6 = address.find(':') != std::string::npos;
        listen_fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (v6) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
            sa->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address.c_str(), &sa->sin6_addr);
            len = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
            sa->sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &sa->sin_addr);
            len = sizeof *sa;
        }
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
            ::listen(listen_fd_, 64) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
            if (listen_fd_ >= 0) {
                ::close(listen_fd_);
            }
            throw std::runtime_error("cannot listen on " + address);
        }
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }

    // Stops accepting and waits for every running script to end.
    void stop() {
        if (stopping_.exchange(true)) {
            return;
        }
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            workers.swap(workers_);
        }
        for (std::thread& t : workers) {
            t.join();
        }
        ::close(listen_fd_);
    }

  private:
    static void block_sigpipe() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    void accept_loop() {
        block_sigpipe();
        while (!stopping_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++accepted_;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, fd] {
                block_sigpipe();
                ServerConn conn(fd);
                script_(conn);
            });
        }
    }

    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

// A port on which nothing listens (bound once, then released).
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

} // namespace tcpip_test

// What the TCP/IP library's tests share: a started library with default
// trust and no session logs, and a connection holder that always releases.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/tcpip/tcpip.h"
#include "tests/fakes/temp_dir.h"

namespace tcpip_test {

using TempDir = qbtest::TempDir;

// Gives each test a newly started library handle with known settings, and a Conn to hold one
// client connection. SetUp and TearDown both reset trust and logging; the trust call takes no
// handle, so a setting left behind could reach the next test. Conn remembers whether its last open
// succeeded, which decides how it is released. A Conn local to a test body is gone before TearDown
// shuts the handle down.
class TcpipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = tcp_startup(0, 30);
        ASSERT_GE(handle_, 1);
        tcp_set_tls_trust(nullptr, nullptr);
        tcp_set_global_logging(handle_, "", "QD", 0);
    }
    void TearDown() override {
        tcp_set_global_logging(handle_, "", "QD", 0);
        tcp_set_tls_trust(nullptr, nullptr);
        tcp_shutdown(handle_);
    }
    int handle_ = 0;
};

// Owns a connection object: closed when it was opened, else disposed of.
class Conn {
  public:
    Conn(int handle, int timeout) : conn_(tcp_new(handle, 1, 0, timeout)) {}
    ~Conn() { release(); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    TCP_CONNECTION* get() const { return conn_; }
    bool open(const char* host, int port) {
        opened_ = tcp_open_connection(host, port, conn_) == 0;
        return opened_;
    }
    bool open_secure(const char* host, int port) {
        opened_ = tcp_open_secure_connection(host, port, conn_, 0, 0x400) == 0;
        return opened_;
    }
    // Close, time-out and error all come back as ""; error() tells them apart. One byte of size
    // goes to the terminator, so size 3 yields at most two characters.
    std::string gets(int size = 8191) {
        std::string buffer(static_cast<std::size_t>(size), '\0');
        int n = tcp_gets(conn_, buffer.data(), size);
        return n < 1 ? std::string() : buffer.substr(0, static_cast<std::size_t>(n));
    }
    int puts(const char* text) { return tcp_puts(conn_, text); }
    int error() const { return tcp_get_last_error(conn_); }
    void release() {
        if (conn_ != nullptr) {
            if (opened_) {
                tcp_close_connection(conn_);
            } else {
                tcp_dispose(conn_);
            }
            // Clearing the pointer makes a second release, such as the destructor's, do nothing.
            conn_ = nullptr;
        }
    }

  private:
    TCP_CONNECTION* conn_;
    bool opened_ = false;
};

} // namespace tcpip_test

// The Windows back end of the TCP/IP library through its public calls: plain
// connections over Winsock to a scripted server on loopback, its failures by
// class, and TLS refused before any byte of it is sent.
#include "platform/tcpip/tcpip.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// One connection on 127.0.0.1: sends greeting (if any), then answers each
// line with "+OK got LINE" when echo is set, and records every byte received.
class LoopbackServer {
  public:
    LoopbackServer(std::string greeting, bool echo) : greeting_(std::move(greeting)), echo_(echo) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    // Everything the client sent, once it has closed.
    std::string received() {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

  private:
    void serve() {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            return;
        if (!greeting_.empty())
            send(s, greeting_.data(), static_cast<int>(greeting_.size()), 0);
        std::string line;
        char c;
        while (recv(s, &c, 1, 0) == 1) {
            received_ += c;
            line += c;
            if (c == '\n' && echo_) {
                std::string answer = "+OK got " + line;
                send(s, answer.data(), static_cast<int>(answer.size()), 0);
                if (line == "QUIT\r\n")
                    break;
                line.clear();
            }
        }
        closesocket(s);
    }

    std::string greeting_;
    bool echo_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::string received_;
};

class PlainConnections : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = tcp_startup(0, 30);
        ASSERT_GE(handle_, 1);
        ASSERT_EQ(tcp_is_available(), 1);
    }
    void TearDown() override { tcp_shutdown(handle_); }
    int handle_ = 0;
};

TEST_F(PlainConnections, LinesGoBothWaysAndTheServersCloseEndsReading) {
    LoopbackServer server("+OK hello\r\n", true);
    ASSERT_GT(server.port(), 0);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 10);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), c), 0);
    char line[64];
    ASSERT_GT(tcp_gets(c, line, sizeof line), 0);
    EXPECT_STREQ(line, "+OK hello\r\n");
    EXPECT_GT(tcp_puts(c, "USER bob\r\n"), 0);
    ASSERT_GT(tcp_gets(c, line, sizeof line), 0);
    EXPECT_STREQ(line, "+OK got USER bob\r\n");
    EXPECT_GT(tcp_puts(c, "QUIT\r\n"), 0);
    ASSERT_GT(tcp_gets(c, line, sizeof line), 0);
    EXPECT_STREQ(line, "+OK got QUIT\r\n");
    EXPECT_LT(tcp_gets(c, line, sizeof line), 1) << "the server has closed";
    EXPECT_EQ(tcp_get_last_error(c), TCP_ERR_CLOSED);
    tcp_close_connection(c);
    EXPECT_EQ(server.received(), "USER bob\r\nQUIT\r\n");
}

TEST_F(PlainConnections, FailuresAreClassified) {
    // A port nobody listens on: one that was just given back.
    int closed_port = 0;
    {
        LoopbackServer gone("", false);
        closed_port = gone.port();
        TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
        ASSERT_EQ(tcp_open_connection("127.0.0.1", closed_port, c), 0); // ends the server's accept
        tcp_close_connection(c);
    }
    const struct {
        const char* host;
        int port;
        int error;
    } cases[] = {
        {"127.0.0.1", closed_port, TCP_ERR_CONNECT},
        {"no-such-host.invalid", 110, TCP_ERR_RESOLVE},
    };
    for (const auto& k : cases) {
        TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(tcp_open_connection(k.host, k.port, c), -1) << k.host;
        EXPECT_EQ(tcp_get_last_error(nullptr), k.error) << k.host;
        tcp_dispose(c);
    }
}

TEST_F(PlainConnections, ASilentServerTimesOutWithinTheConnectionsTimeOut) {
    LoopbackServer server("", false);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 1);
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), c), 0);
    char line[64];
    auto start = std::chrono::steady_clock::now();
    EXPECT_LT(tcp_gets(c, line, sizeof line), 1);
    EXPECT_EQ(tcp_get_last_error(c), TCP_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    tcp_close_connection(c);
}

// Until the Windows build has TLS, asking for it must fail before anything
// goes out, never fall back to plain text.
TEST_F(PlainConnections, TlsIsRefusedBeforeAnyByteIsSent) {
    {
        LoopbackServer server("", false);
        TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
        EXPECT_EQ(tcp_open_secure_connection("127.0.0.1", server.port(), c, 0, 0x400), -1);
        EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TLS_SETUP);
        tcp_dispose(c);
        EXPECT_EQ(server.received(), "");
    }
    LoopbackServer server("+OK ready\r\n", false);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), c), 0);
    char line[64];
    ASSERT_GT(tcp_gets(c, line, sizeof line), 0);
    EXPECT_LT(tcp_starttls(c, 0, "127.0.0.1", 0x400), 1);
    EXPECT_LT(tcp_puts(c, "USER bob\r\n"), 1) << "a failed upgrade leaves the connection unusable";
    tcp_close_connection(c);
    EXPECT_EQ(server.received(), "");
}

} // namespace

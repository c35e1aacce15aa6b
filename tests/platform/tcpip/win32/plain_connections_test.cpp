// The Windows back end of the TCP/IP library through its public calls: plain
// connections over Winsock to a scripted server on loopback and its failures
// by class.
#include "platform/tcpip/tcpip.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include "tests/platform/tcpip/win32/winsock_server.h"

using qbtest::LoopbackServer;

namespace {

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
    LoopbackServer server("+OK hello\r\n", qbtest::echo_lines);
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
    // echo_lines returned false for QUIT, so the server left its read loop and closed the socket.
    // Reading then gives a value below 1 and the closed error instead of a fourth line.
    EXPECT_LT(tcp_gets(c, line, sizeof line), 1) << "the server has closed";
    EXPECT_EQ(tcp_get_last_error(c), TCP_ERR_CLOSED);
    tcp_close_connection(c);
    EXPECT_EQ(server.received(), "USER bob\r\nQUIT\r\n");
}

TEST_F(PlainConnections, FailuresAreClassified) {
    // A port nobody listens on: one that was just given back.
    int closed_port = 0;
    {
        LoopbackServer gone("", nullptr);
        // The server binds to port 0, so the system picks a free port. The listener is closed at
        // the end of this block, and a later connect to the same number finds nobody there.
        closed_port = gone.port();
        TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
        ASSERT_EQ(tcp_open_connection("127.0.0.1", closed_port, c), 0); // ends the server's accept
        // Without a replier the server reads until the client closes, and the destructor of gone
        // joins that thread, so this close must come before the block ends.
        tcp_close_connection(c);
    }
    // The .invalid domain is reserved and never resolves, so the second case fails at the name
    // lookup and its port plays no part.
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
        // After a failed open the error is read with nullptr instead of c, and c is released with
        // tcp_dispose, not tcp_close_connection.
        EXPECT_EQ(tcp_get_last_error(nullptr), k.error) << k.host;
        tcp_dispose(c);
    }
}

TEST_F(PlainConnections, ASilentServerTimesOutWithinTheConnectionsTimeOut) {
    LoopbackServer server("", nullptr);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 1);
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), c), 0);
    char line[64];
    auto start = std::chrono::steady_clock::now();
    EXPECT_LT(tcp_gets(c, line, sizeof line), 1);
    EXPECT_EQ(tcp_get_last_error(c), TCP_ERR_TIMEOUT);
    // The limit leaves a slow machine plenty of room above the 1 given to tcp_new, yet a read that
    // lasted the 30 given to tcp_startup would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    tcp_close_connection(c);
}

} // namespace

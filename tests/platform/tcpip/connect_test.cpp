// Opening plain connections, time-outs and the error reporting of failed opens.
#include <chrono>
#include <thread>

#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Drives the plain connection calls over real loopback sockets and checks both the return value
// and the error code left behind. Most tests start a LoopbackServer with a small script, open a
// Conn on the fixture's handle_ and compare what the two sides exchange. Errors are read in two
// ways: tcp_get_last_error(nullptr) answers for the calling thread, conn.error() for one object.
// The time-out tests measure elapsed time around a single blocking call made with a one-second
// limit.
class ConnectTest : public TcpipTest {};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(ConnectTest, GreetingArrivesOverIpv4Ipv6AndByName) {
    struct Case {
        const char* listen;
        const char* connect_to;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"::1", "[::1]"},
        {"127.0.0.1", "localhost"}, // tried address by address until one answers
    };
    for (const Case& c : cases) {
        // A new server is made for each case, so the port and the listening address change
        // together. Its destructor waits for the script, which is blocked until the client's QUIT
        // arrives.
        LoopbackServer server(
            [](ServerConn& s) {
                s.send("+OK ready\r\n");
                EXPECT_EQ(s.recv_line(), "QUIT\r\n");
                s.send("+OK bye\r\n");
            },
            c.listen);
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open(c.connect_to, server.port())) << c.connect_to;
        EXPECT_EQ(conn.gets(), "+OK ready\r\n") << c.connect_to;
        // A successful write returns the number of bytes sent, here four letters plus the line
        // end.
        EXPECT_EQ(conn.puts("QUIT\r\n"), 6);
        EXPECT_EQ(conn.gets(), "+OK bye\r\n");
        EXPECT_EQ(conn.error(), TCP_OK);
    }
}

TEST_F(ConnectTest, RefusedConnectionFailsWithConnectErrorForThisThread) {
    Conn conn(handle_, 5);
    ASSERT_NE(conn.get(), nullptr);
    // closed_port() has released the port again, so the system refuses the handshake at once and
    // the five-second limit plays no part.
    EXPECT_EQ(tcp_open_connection("127.0.0.1", closed_port(), conn.get()), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_CONNECT);
    EXPECT_EQ(conn.error(), TCP_ERR_CONNECT);

    // Another thread's failures are its own.
    int other_thread_error = -1;
    // The new thread has made no library call yet, so it must read TCP_OK while this thread still
    // holds TCP_ERR_CONNECT. The join completes before the value is compared.
    std::thread([&] { other_thread_error = tcp_get_last_error(nullptr); }).join();
    EXPECT_EQ(other_thread_error, TCP_OK);
}

TEST_F(ConnectTest, BadOpenArgumentsAreRefused) {
    struct Case {
        const char* host;
        int port;
    };
    // The ports 0 and 65536 lie just outside the valid range of 1 to 65535.
    const Case cases[] = {
        {nullptr, 110}, {"", 110}, {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {"127.0.0.1", -5}};
    for (const Case& c : cases) {
        Conn conn(handle_, 5);
        EXPECT_EQ(tcp_open_connection(c.host, c.port, conn.get()), -1);
        EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_BAD_ARGUMENT) << c.port;
    }
    // Without an object the error can only be read through the calling thread.
    EXPECT_EQ(tcp_open_connection("127.0.0.1", 110, nullptr), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_BAD_ARGUMENT);
}

TEST_F(ConnectTest, SecondOpenOfTheSameObjectIsRefusedAndKeepsItWorking) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    // The refusal must come before the existing socket is touched; the greeting read below shows
    // that the first stream survived.
    EXPECT_EQ(tcp_open_connection("127.0.0.1", server.port(), conn.get()), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_BAD_ARGUMENT);
    EXPECT_EQ(conn.gets(), "+OK\r\n");
}

TEST_F(ConnectTest, SilentPeerTimesOutInsteadOfHanging) {
    // Keeps the script, and with it the peer's socket, alive during the silent read. If the script
    // ended early, the read would report a close and not a time-out.
    std::atomic<bool> done{false};
    LoopbackServer server([&](ServerConn& s) {
        s.send("+OK hello\r\n");
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Conn conn(handle_, 1);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_EQ(conn.gets(), "+OK hello\r\n");
    auto start = std::chrono::steady_clock::now();
    char buffer[64];
    EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1);
    double waited = seconds_since(start);
    EXPECT_EQ(conn.error(), TCP_ERR_TIMEOUT);
    // The lower bound shows that the call really waited for its one second, with a little slack;
    // the upper one allows for a slow machine.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);
    // The server's destructor joins the script, so the flag has to be set before the end of the
    // scope.
    done = true;
}

TEST_F(ConnectTest, PeerThatClosesGivesClosedAfterTheLastLine) {
    // The script returns right after sending, which closes the socket. The tail without a line end
    // is still delivered as a piece, and only the read after it reports the close.
    LoopbackServer server([](ServerConn& s) { s.send("+OK last\r\nno line end"); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_EQ(conn.gets(), "+OK last\r\n");
    EXPECT_EQ(conn.gets(), "no line end");
    char buffer[16];
    EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_CLOSED);
}

TEST_F(ConnectTest, WritingToAClosedPeerFailsWithoutSigpipe) {
    LoopbackServer server([](ServerConn& s) { s.close(); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    char buffer[16];
    EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1); // the peer's close is seen
    int result = 1;
    // The first write after the close can still succeed, because the system only buffers it; the
    // peer's reset makes a later one fail. Hence the repeated attempts, bounded at 50.
    for (int i = 0; i < 50 && result > 0; ++i) {
        result = conn.puts("NOOP\r\n"); // the process would die here on SIGPIPE
    }
    EXPECT_LT(result, 1);
    EXPECT_TRUE(conn.error() == TCP_ERR_CLOSED || conn.error() == TCP_ERR_IO) << conn.error();
}

TEST_F(ConnectTest, UnopenedObjectRefusesIo) {
    Conn conn(handle_, 5);
    char buffer[16];
    EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_BAD_ARGUMENT);
    EXPECT_LT(conn.puts("NOOP\r\n"), 1);
    EXPECT_LT(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1);
    EXPECT_LT(tcp_puts(nullptr, "NOOP\r\n"), 1);
    EXPECT_LT(tcp_gets(nullptr, buffer, sizeof buffer), 1);
}

TEST_F(ConnectTest, PutsOfEmptyOrNullTextIsRefused) {
    LoopbackServer server([](ServerConn& s) { s.recv_all(); });
    // Declared after the server and so destroyed before it. The script's recv_all ends when the
    // peer closes or its receive time-out passes, and the server waits for that.
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_LT(conn.puts(""), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_BAD_ARGUMENT);
    EXPECT_LT(conn.puts(nullptr), 1);
    EXPECT_EQ(conn.puts("NOOP\r\n"), 6) << "the connection stays usable";
}

TEST_F(ConnectTest, ConnectToAPeerThatNeverAnswersTimesOut) {
    // A listener whose accept queue is full lets further handshakes go
    // unanswered, like a host that swallows packets.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), len), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // The bind asked for port 0; this writes the port the system chose into sa for the connects
    // below.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    std::vector<int> fillers;
    // Four attempts are more than a backlog of 0 should hold. They are non-blocking, so the ones
    // left unanswered do not stall the test.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Conn conn(handle_, 1);
    auto start = std::chrono::steady_clock::now();
    bool opened = conn.open("127.0.0.1", ntohs(sa.sin_port));
    double waited = seconds_since(start);
    // The sockets are closed before the result is judged, so that the skip below leaves none open.
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
    if (opened) {
        GTEST_SKIP() << "this system answers handshakes beyond the accept queue";
    }
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TIMEOUT);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);
}

// Line input over real sockets, with the server splitting its output.
#include <string>
#include <vector>

#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Reads lines through real sockets while the server script decides how the bytes are split up.
// What the client gets must depend only on the stream and on the size it passes, not on the timing
// or grouping of the sends. Bytes left over from a short read stay available to the next one.
class LineReadingTest : public TcpipTest {};

const std::string kListing = "+OK 3 messages\r\n1 100\r\n2 200\r\n3 300\r\n.\r\n";
const std::vector<std::string> kListingLines = {"+OK 3 messages\r\n", "1 100\r\n", "2 200\r\n",
                                                "3 300\r\n", ".\r\n"};

std::vector<std::string> read_lines(Conn& conn, std::size_t count, int size = 8191) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
        std::string piece = conn.gets(size);
        // An empty piece means that nothing more could be read; stopping here gives a short list,
        // which fails the comparison, and not an endless loop.
        if (piece.empty()) {
            break;
        }
        // The previous piece had no line end, so this one continues the same line.
        if (!lines.empty() && lines.back().back() != '\n') {
            lines.back() += piece;
        } else {
            lines.push_back(piece);
        }
    }
    return lines;
}

} // namespace

TEST_F(LineReadingTest, LinesSurviveAnyChunkingByTheServer) {
    // The last value sends the whole listing at once; the smaller ones cut through lines and line
    // ends.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, kListing.size()}) {
        LoopbackServer server([chunk](ServerConn& s) { s.send_slowly(kListing, chunk); });
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
        EXPECT_EQ(read_lines(conn, kListingLines.size()), kListingLines) << "chunk " << chunk;
    }
}

TEST_F(LineReadingTest, CrLfSplitAcrossPacketsStaysOneLineEnd) {
    LoopbackServer server([](ServerConn& s) {
        // The pause after the CR makes it likely that the client sees it alone. It must go on
        // waiting for the LF and not return the line early.
        s.send("+OK first\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send("\nsecond\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send("\n");
    });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_EQ(conn.gets(), "+OK first\r\n");
    EXPECT_EQ(conn.gets(), "second\r\n");
}

TEST_F(LineReadingTest, MegabyteLineWithoutLineEndComesBackInPiecesOfSizeMinusOne) {
    const std::size_t total = 1024 * 1024;
    LoopbackServer server([](ServerConn& s) { s.send(std::string(total, 'y')); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    const int size = 8191;
    // The extra bytes hold a filler; buffer[size] is the first one the call must not touch.
    std::vector<char> buffer(size + 16, 'Z');
    std::size_t got = 0;
    for (;;) {
        int n = tcp_gets(conn.get(), buffer.data(), size);
        if (n < 1) {
            break;
        }
        ASSERT_LE(n, size - 1);
        ASSERT_EQ(buffer[static_cast<std::size_t>(n)], '\0');
        ASSERT_EQ(buffer[size], 'Z') << "wrote past the given size";
        got += static_cast<std::size_t>(n);
        // Once everything has arrived the piece may be short: 128 pieces of 8190 bytes leave 256
        // for the last.
        if (got < total) {
            ASSERT_EQ(n, size - 1) << "a piece before the last is full";
        }
    }
    EXPECT_EQ(got, total);
    EXPECT_EQ(conn.error(), TCP_ERR_CLOSED);
}

TEST_F(LineReadingTest, SizeThreeReadsServeTheRestOfTheLineToTheNextRead) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK begin TLS\r\n-ERR x\r\n"); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_EQ(conn.gets(3), "+O");
    // A larger size still stops at the line end, although the next line may already be buffered.
    EXPECT_EQ(conn.gets(8191), "K begin TLS\r\n");
    // The second line has 8 bytes, so size 3 takes it in four reads of two.
    EXPECT_EQ(conn.gets(3), "-E");
    EXPECT_EQ(conn.gets(3), "RR");
    EXPECT_EQ(conn.gets(3), " x");
    EXPECT_EQ(conn.gets(3), "\r\n");
}

TEST_F(LineReadingTest, SizeBelowTwoIsABadArgument) {
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    char buffer[4] = "abc";
    // Both refused calls must leave the stream alone, so that the greeting is still complete for
    // the last read.
    EXPECT_LT(tcp_gets(conn.get(), buffer, 1), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_BAD_ARGUMENT);
    EXPECT_LT(tcp_gets(conn.get(), nullptr, 100), 1);
    EXPECT_EQ(conn.gets(), "+OK\r\n") << "nothing was taken from the stream";
}

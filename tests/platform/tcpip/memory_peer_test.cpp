// Connections to an in-memory peer: the same line reading, errors and
// refusals as over a socket, answered on the calling thread.
#include <string>
#include <vector>

#include "tests/fakes/memory_pop3_peer.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Runs client calls against a peer held in memory that plays back FakeScript steps instead of
// using a socket. A test puts a MemoryPop3Peer on handle_ and adds its scripts before a Conn
// opens, because each opened connection takes the next script. Whole lines, time-outs, hang-ups,
// resets and refused TLS are then checked through the ordinary tcp_ calls and error codes. The
// redirection lasts as long as the peer object: once it is destroyed, the handle goes back to the
// network.
class MemoryPeerTest : public TcpipTest {};

TEST_F(MemoryPeerTest, LinesComeBackWholeAtEverySplitPoint) {
    const std::string reply = "+OK 2 messages\r\n1 10\r\n2 20\r\n.\r\n";
    // The reply is 31 bytes, so 31 rounds go from one byte at a time up to all at once. With 15,
    // for example, the first cut falls between the CR and the LF of the status line.
    for (std::size_t chunk = 1; chunk <= reply.size(); ++chunk) {
        MemoryPop3Peer peer(handle_);
        FakeScript script{{send("+OK hi\r\n"), recv(), send(reply), recv(), hang_up()}};
        script.chunk_size = chunk;
        peer.add_connection(script);
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("pop.example", 110));
        EXPECT_EQ(conn.gets(), "+OK hi\r\n");
        EXPECT_GT(conn.puts("LIST\r\n"), 0);
        std::string got;
        // One read for each of the four lines: if a read returned a fragment, four reads would
        // fall short of the whole reply.
        for (int i = 0; i < 4; ++i) {
            got += conn.gets();
        }
        EXPECT_EQ(got, reply) << "chunk " << chunk;
        EXPECT_GT(conn.puts("QUIT\r\n"), 0);
        EXPECT_EQ(conn.gets(), "") << "hung up";
        EXPECT_EQ(conn.error(), TCP_ERR_CLOSED);
        EXPECT_EQ(peer.lines(0), (std::vector<std::string>{"LIST", "QUIT"}));
    }
}

TEST_F(MemoryPeerTest, AReadTheScriptDoesNotAnswerTimesOut) {
    MemoryPop3Peer peer(handle_);
    peer.add_connection(FakeScript{{send("+OK hi\r\n"), recv(), go_silent()}});
    Conn conn(handle_, 30);
    ASSERT_TRUE(conn.open("pop.example", 110));
    EXPECT_EQ(conn.gets(), "+OK hi\r\n");
    // A time-out does not end the connection: the write that follows still succeeds and moves the
    // script on to its silent step.
    EXPECT_EQ(conn.gets(), "") << "the script waits for a line first";
    EXPECT_EQ(conn.error(), TCP_ERR_TIMEOUT);
    EXPECT_GT(conn.puts("USER a\r\n"), 0);
    EXPECT_EQ(conn.gets(), "") << "silent";
    EXPECT_EQ(conn.error(), TCP_ERR_TIMEOUT);
}

TEST_F(MemoryPeerTest, AResetPeerRefusesWrites) {
    MemoryPop3Peer peer(handle_);
    peer.add_connection(FakeScript{{send("+OK hi\r\n"), reset_connection()}});
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("pop.example", 110));
    EXPECT_LT(conn.puts("USER a\r\n"), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_CLOSED);
}

TEST_F(MemoryPeerTest, ConnectionsTakeTheScriptsInOrderAndExtraOnesAreClosed) {
    MemoryPop3Peer peer(handle_);
    peer.add_connection(FakeScript{{send("+OK one\r\n")}});
    // One script but two connections: the second still opens and is counted, then reads nothing.
    for (const char* expected : {"+OK one\r\n", ""}) {
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("pop.example", 110));
        EXPECT_EQ(conn.gets(), expected);
    }
    EXPECT_EQ(peer.connections(), 2u);
}

TEST_F(MemoryPeerTest, NoTlsCanStart) {
    struct Case {
        const char* name;
        std::vector<FakeStep> after_reply; // what follows the reply to STLS
        int error;
    };
    const Case cases[] = {
        {"nothing_waiting", {recv()}, TCP_ERR_TLS_HANDSHAKE},
        {"bytes_injected_after_the_reply",
         {send("+OK injected\r\n"), recv()},
         TCP_ERR_STLS_INJECTION},
        {"peer_gone", {hang_up()}, TCP_ERR_CLOSED},
    };
    for (const Case& c : cases) {
        MemoryPop3Peer peer(handle_);
        FakeScript script{{send("+OK hi\r\n"), recv(), send("+OK go ahead\r\n")}};
        // The case's steps come after the STLS reply, so they decide what tcp_starttls finds: a
        // quiet peer, bytes already waiting or a closed connection.
        script.steps.insert(script.steps.end(), c.after_reply.begin(), c.after_reply.end());
        peer.add_connection(script);
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("pop.example", 110));
        conn.gets();
        conn.puts("STLS\r\n");
        EXPECT_EQ(conn.gets(), "+OK go ahead\r\n") << c.name;
        EXPECT_LT(tcp_starttls(conn.get(), 0, "pop.example", 0), 1) << c.name;
        EXPECT_EQ(conn.error(), c.error) << c.name;
    }
    // TLS from the start is refused too, here with no script added at all.
    MemoryPop3Peer peer(handle_);
    Conn direct(handle_, 5);
    EXPECT_FALSE(direct.open_secure("pop.example", 995));
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TLS_HANDSHAKE);
}

TEST_F(MemoryPeerTest, OnlyTheHandleWithThePeerIsRedirected) {
    int other = tcp_startup(0, 30);
    ASSERT_GE(other, 1);
    {
        MemoryPop3Peer peer(handle_);
        peer.add_connection(FakeScript{{send("+OK hi\r\n")}});
        // Port 1 on loopback: nothing listens there.
        Conn elsewhere(other, 2);
        EXPECT_FALSE(elsewhere.open("127.0.0.1", 1)) << "the other handle uses the network";
        EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_CONNECT);
        Conn here(handle_, 2);
        // The same address was refused through the other handle, so this success can come only
        // from the peer.
        EXPECT_TRUE(here.open("127.0.0.1", 1));
    }
    Conn after(handle_, 2);
    EXPECT_FALSE(after.open("127.0.0.1", 1)) << "the peer removed: the network again";
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_CONNECT);
    tcp_shutdown(other);

    TCP_MEMORY_PEER incomplete{};
    EXPECT_EQ(tcp_set_memory_peer(handle_, &incomplete), 0);
    EXPECT_EQ(tcp_set_memory_peer(other, nullptr), 0) << "a handle no longer live";
}

} // namespace

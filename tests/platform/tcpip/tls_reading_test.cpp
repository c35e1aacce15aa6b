// Line input over TLS: bodies in records of any size come back intact, and
// records that are already waiting are taken from the socket together rather
// than one receive (or two) per record.
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcpip/connection.h"
#include "tests/fakes/test_certs.h"
#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Reads lines over real TLS from a loopback server whose sends set the record sizes. The
// certificates are made once for the suite and shared through statics, and SetUp trusts their CA
// anew for each test. One test compares long generated bodies line by line. The other uses
// queued_bytes() and settled_queue() to look at the kernel's receive queue beneath the client,
// which shows how much a single read took from the socket.
class TlsReadingTest : public TcpipTest {
  protected:
    // Each object needs the one before it: the PKI is written inside the directory and the
    // certificate comes from the PKI. Teardown therefore deletes them in reverse.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        pki_ = new TestPki(dir_->path() + "/pki");
        valid_ = new TestCertFiles(pki_->valid());
    }
    static void TearDownTestSuite() {
        delete valid_;
        delete pki_;
        delete dir_;
        valid_ = nullptr;
        pki_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        // The base class clears the trust settings, so it has to run before the CA is set.
        TcpipTest::SetUp();
        tcp_set_tls_trust(pki_->ca_path().c_str(), nullptr);
    }
    static ServerTls server_tls() { return ServerTls(valid_->cert_path, valid_->key_path); }

    static TempDir* dir_;
    static TestPki* pki_;
    static TestCertFiles* valid_;
};

TempDir* TlsReadingTest::dir_ = nullptr;
TestPki* TlsReadingTest::pki_ = nullptr;
TestCertFiles* TlsReadingTest::valid_ = nullptr;

// Numbered lines of varying length, about total bytes in all.
std::vector<std::string> numbered_lines(std::size_t total) {
    std::vector<std::string> lines;
    std::size_t size = 0;
    // Stops once total is reached, so the result exceeds it by less than one line.
    for (int i = 0; size < total; ++i) {
        std::string line =
            std::to_string(i) + " " +
            std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) + "\r\n";
        size += line.size();
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line;
    }
    return all;
}

// Bytes waiting in the socket's receive queue.
int queued_bytes(TCP_CONNECTION* conn) {
    // Stays -1 if the ioctl fails, which the callers' comparisons then reject. The count is of
    // bytes as received, still encrypted, and leaves out what the client has already taken.
    int n = -1;
    ::ioctl(conn->socket.fd(), FIONREAD, &n);
    return n;
}

// Waits until the queue has stopped growing for a while, at most 5 s.
int settled_queue(TCP_CONNECTION* conn) {
    int last = -1;
    auto stable_since = std::chrono::steady_clock::now();
    auto give_up = stable_since + std::chrono::seconds(5);
    for (;;) {
        int now = queued_bytes(conn);
        auto t = std::chrono::steady_clock::now();
        // Each change of the count restarts the 100 ms of quiet. The client must not read
        // meanwhile, or the queue would shrink as well.
        if (now != last) {
            last = now;
            stable_since = t;
        } else if (t - stable_since > std::chrono::milliseconds(100) || t > give_up) {
            return now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST_F(TlsReadingTest, BodiesInRecordsOfAnySizeComeBackLineForLine) {
    struct Case {
        std::size_t record; // bytes per SSL_write of the server
        std::size_t body;
    };
    // From about 6,000 one-byte records up to 16384 bytes, the most plaintext a TLS record may
    // carry. Sizes 7 and 4099 make record ends drift across the lines, so that lines span records
    // and records span lines.
    const Case cases[] = {
        {1, 6 * 1024},
        {7, 64 * 1024},
        {4099, 1024 * 1024},
        {16384, 2 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        ServerTls tls = server_tls();
        const std::vector<std::string> lines = numbered_lines(c.body);
        const std::string body = joined(lines);
        // Captured by reference: tls, body and c are declared before the server and so outlive it.
        LoopbackServer server([&tls, &body, &c](ServerConn& s) {
            if (s.start_tls(tls.get())) {
                for (std::size_t at = 0; at < body.size(); at += c.record) {
                    if (!s.send(std::string_view(body).substr(at, c.record))) {
                        return;
                    }
                }
            }
        });
        Conn conn(handle_, 10);
        ASSERT_TRUE(conn.open_secure("localhost", server.port())) << conn.error();
        std::size_t matched = 0;
        // Stops at the first mismatch, since the lines after a lost or split one would fail too
        // and bury the useful message.
        while (matched < lines.size()) {
            std::string got = conn.gets();
            if (got != lines[matched]) {
                ADD_FAILURE() << "record " << c.record << " line " << matched << ": got \"" << got
                              << "\", error " << conn.error();
                break;
            }
            ++matched;
        }
        EXPECT_EQ(matched, lines.size()) << "record " << c.record;
        // After the last line the server closes, and that must read as an ordinary close with no
        // bytes left over.
        EXPECT_EQ(conn.gets(), "") << "record " << c.record;
        EXPECT_EQ(conn.error(), TCP_ERR_CLOSED) << "record " << c.record;
    }
}

TEST_F(TlsReadingTest, WaitingRecordsAreTakenFromTheSocketInOneReceive) {
    ServerTls tls = server_tls();
    std::vector<std::string> lines = {"+OK ready\r\n"};
    for (int i = 0; i < 40; ++i) {
        lines.push_back("line " + std::to_string(i) + " " + std::string(480, 'z') + "\r\n");
    }
    // Set on the server's side and read by the test, hence atomic. It says that the sends have
    // returned, not that the bytes have arrived, which is why settled_queue() is still needed.
    std::atomic<bool> sent{false};
    LoopbackServer server([&tls, &lines, &sent](ServerConn& s) {
        if (!s.start_tls(tls.get())) {
            return;
        }
        for (const std::string& line : lines) {
            if (!s.send(line)) { // one record each
                return;
            }
        }
        sent = true;
        s.recv_all();
    });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open_secure("localhost", server.port())) << conn.error();
    for (int i = 0; i < 500 && !sent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(sent);
    // The runs of 'z' alone make 40 * 480 = 19200 bytes; line text and TLS framing come on top.
    ASSERT_GT(settled_queue(conn.get()), 40 * 480) << "every record is waiting";
    EXPECT_EQ(conn.gets(), lines[0]);
    // One line was returned, yet the kernel's queue is empty: the other 40 lines are now held by
    // the client, and the loop below gets them from there.
    EXPECT_EQ(queued_bytes(conn.get()), 0) << "the first read took all waiting records";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(conn.gets(), lines[i]) << "line " << i;
    }
}

// Several threads using the library at once: each opens its own connections
// while another keeps changing the logging settings.  Run under
// ThreadSanitizer as well (-DQB_SANITIZE=thread).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/test_certs.h"
#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

class ConcurrencyTest : public TcpipTest {};

// Answers each line with "+OK " and the line's length.
LoopbackServer::Script counting_server() {
    return [](ServerConn& s) {
        s.send("+OK ready\r\n");
        // An empty line from recv_line ends the script. The length sent back includes the line
        // end, as the client's check counts it.
        for (std::string line = s.recv_line(); !line.empty(); line = s.recv_line()) {
            s.send("+OK " + std::to_string(line.size()) + "\r\n");
        }
    };
}

} // namespace

// One thread keeps switching the logging of two handles while six workers open 15 connections
// each, 90 in all. Each round must get its own answers, the instance count must return to where it
// began, and no password may reach a log.
TEST_F(ConcurrencyTest, ThreadsOpeningConnectionsWhileLoggingIsToggled) {
    TempDir logs;
    LoopbackServer server(counting_server());
    // Taken before any thread starts, so that the counts below can be compared with it.
    const int base = tcp_count_instances();
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::atomic<int> failures{0};
    std::atomic<bool> running{true};

    std::thread toggler([&] {
        int other = tcp_startup(0, 30);
        for (int i = 0; running; ++i) {
            // The directory is given on every third round and the last argument alternates, so the
            // six combinations come round every six passes. The other handle gets its directory
            // each time.
            tcp_set_global_logging(handle_, (i % 3 == 0) ? logs.path().c_str() : nullptr, "QD",
                                   i % 2);
            tcp_set_global_logging(other, logs.path().c_str(), "XX", i % 2);
            char buffer[128];
            tcp_get_global_logging(handle_, buffer);
            tcp_before();
            tcp_after(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        tcp_shutdown(other);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Conn conn(handle_, 5);
                // For thread 3 this is "PASS secret-3" and a line end, 15 characters, so the
                // answer must be "+OK 15". The marker "secret-" is what the logs are searched for
                // at the end.
                std::string command = "PASS secret-" + std::to_string(t) + "\r\n";
                bool ok = conn.open("127.0.0.1", server.port()) && conn.gets() == "+OK ready\r\n" &&
                          conn.puts(command.c_str()) > 0 &&
                          conn.gets() == "+OK " + std::to_string(command.size()) + "\r\n";
                if (!ok) {
                    ++failures;
                }
                // A lower bound only: this connection is still open, and the other workers may
                // have theirs open too.
                EXPECT_GE(tcp_count_instances(), base + 1);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    // Cleared only after the workers are joined, so the settings keep changing for as long as
    // connections are being made.
    running = false;
    toggler.join();
    server.stop();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tcp_count_instances(), base);
    // Read once all the threads have ended and the server is stopped, so nothing in the test is
    // still writing to the logs.
    for (const auto& entry : std::filesystem::directory_iterator(logs.path())) {
        std::ifstream in(entry.path());
        std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(log.find("secret-"), std::string::npos) << entry.path();
    }
}

// Four workers make 8 TLS connections each while another thread swaps the trust between the CA
// file and the certificate's pin. Either one accepts this server, so a single failed handshake
// among the 32 means that a connection did not get a whole setting.
TEST_F(ConcurrencyTest, TlsConnectionsWhileTheTrustIsReplaced) {
    TempDir dir;
    TestPki pki(dir.path() + "/pki");
    TestCertFiles cert = pki.valid();
    ServerTls tls(cert.cert_path, cert.key_path);
    LoopbackServer server([&tls](ServerConn& s) {
        if (s.start_tls(tls.get())) {
            s.send("+OK secure\r\n");
            s.recv_all();
        }
    });
    // Set before the workers start, so that the first connections do not depend on the changer
    // having run.
    tcp_set_tls_trust(pki.ca_path().c_str(), nullptr);
    const int base = tcp_count_instances();
    std::atomic<bool> running{true};
    std::atomic<int> failures{0};
    std::thread changer([&] {
        for (int i = 0; running; ++i) {
            // Every setting trusts the server: the CA file, or its pin.
            tcp_set_tls_trust(i % 2 ? pki.ca_path().c_str() : nullptr,
                              i % 2 ? nullptr : cert.sha256.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int r = 0; r < 8; ++r) {
                Conn conn(handle_, 5);
                // A failed handshake and a wrong greeting count alike; the total is checked after
                // the join, so one failure does not cut the other rounds short.
                if (!conn.open_secure("localhost", server.port()) ||
                    conn.gets() != "+OK secure\r\n") {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    running = false;
    changer.join();
    server.stop();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tcp_count_instances(), base);
}

// TLS on Windows through the library's public calls: certificate checks,
// pins, the refusal of old protocols, the peer's close, the STLS guard and a
// silent peer.  The certificate cases run against openssl s_server instances
// that tests/win32/tls_cases.sh starts on loopback and names in the
// environment (QB_TLS_*); the others play the server here.
#include "platform/tcpip/tcpip.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "tests/platform/tcpip/win32/winsock_server.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The port of the s_server with the named certificate (VALID, SELF, EXPIRED,
// WRONG; OLD: valid, but speaking only protocols older than TLS 1.2; WWW:
// valid, answering one HTTP request and hanging up).
int port_of(const std::string& cert) {
    return std::atoi(env(("QB_TLS_PORT_" + cert).c_str()).c_str());
}

std::string pin_of(const std::string& cert) {
    return env(("QB_TLS_SHA256_" + cert).c_str());
}

std::string with_colons_upper(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

class WindowsTls : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = tcp_startup(0, 30);
        ASSERT_GE(handle_, 1);
    }
    void TearDown() override {
        tcp_set_tls_trust(nullptr, nullptr);
        tcp_shutdown(handle_);
    }
    static void needs_servers() {
        ASSERT_GT(port_of("VALID"), 0) << "run through tests/win32/tls_cases.sh";
        ASSERT_FALSE(env("QB_TLS_CA").empty());
    }

    // Opens TLS from the start; on success the server's line-reversing
    // answer shows that data goes both ways.  The open's error code.
    int open_and_talk(const std::string& host, int port, const std::string& what) {
        TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
        if (c == nullptr) {
            ADD_FAILURE() << what << ": no connection object";
            return -1;
        }
        if (tcp_open_secure_connection(host.c_str(), port, c, 0, 0x400) != 0) {
            int error = tcp_get_last_error(nullptr);
            tcp_dispose(c);
            return error;
        }
        char line[64];
        EXPECT_EQ(tcp_puts(c, "NOOP\r\n"), 6) << what;
        EXPECT_GT(tcp_gets(c, line, sizeof line), 0) << what;
        EXPECT_STREQ(line, "POON\n") << what;
        tcp_close_connection(c);
        return TCP_OK;
    }

    int handle_ = 0;
};

TEST_F(WindowsTls, CertificateChecksGiveTheirOwnErrors) {
    needs_servers();
    enum Trust { NoCa, Ca, MissingCa };
    const struct {
        const char* what;
        const char* cert;
        Trust trust;
        const char* host;
        int expected;
    } cases[] = {
        {"valid, trusted by CA file", "VALID", Ca, "localhost", TCP_OK},
        {"valid, IPv4 literal in SAN", "VALID", Ca, "127.0.0.1", TCP_OK},
        {"valid, CA not trusted", "VALID", NoCa, "localhost", TCP_ERR_CERT_UNTRUSTED},
        {"self-signed", "SELF", Ca, "localhost", TCP_ERR_CERT_UNTRUSTED},
        {"expired", "EXPIRED", Ca, "localhost", TCP_ERR_CERT_EXPIRED},
        {"wrong host name", "WRONG", Ca, "localhost", TCP_ERR_CERT_HOSTNAME},
        {"name is not the address", "WRONG", Ca, "127.0.0.1", TCP_ERR_CERT_HOSTNAME},
        {"CA file unreadable", "VALID", MissingCa, "localhost", TCP_ERR_TLS_SETUP},
        {"only protocols older than TLS 1.2", "OLD", Ca, "localhost", TCP_ERR_TLS_HANDSHAKE},
    };
    const std::string ca = env("QB_TLS_CA");
    const std::string missing = ca + ".missing";
    for (const auto& c : cases) {
        tcp_set_tls_trust(c.trust == Ca          ? ca.c_str()
                          : c.trust == MissingCa ? missing.c_str()
                                                 : nullptr,
                          nullptr);
        EXPECT_EQ(open_and_talk(c.host, port_of(c.cert), c.what), c.expected) << c.what;
    }
}

TEST_F(WindowsTls, PinsAcceptTheirCertificateAndNothingElse) {
    needs_servers();
    const struct {
        const char* what;
        const char* cert;
        bool ca;
        std::string pins;
        int expected;
    } cases[] = {
        {"self-signed, pinned", "SELF", false, pin_of("SELF"), TCP_OK},
        {"self-signed, pinned among others, colons and capitals", "SELF", false,
         pin_of("VALID") + ", junk;" + with_colons_upper(pin_of("SELF")), TCP_OK},
        {"self-signed, another pin", "SELF", false, pin_of("VALID"), TCP_ERR_PIN_MISMATCH},
        {"self-signed, unreadable pin", "SELF", false, "not-a-pin", TCP_ERR_PIN_MISMATCH},
        {"expired, pinned", "EXPIRED", true, pin_of("EXPIRED"), TCP_OK},
        {"wrong host, pinned", "WRONG", true, pin_of("WRONG"), TCP_OK},
        {"valid chain, another pin", "VALID", true, pin_of("SELF"), TCP_OK},
        {"untrusted chain, another pin", "VALID", false, pin_of("SELF"), TCP_ERR_PIN_MISMATCH},
    };
    const std::string ca = env("QB_TLS_CA");
    for (const auto& c : cases) {
        ASSERT_EQ(pin_of(c.cert).size(), 64u) << c.what;
        tcp_set_tls_trust(c.ca ? ca.c_str() : nullptr, c.pins.c_str());
        EXPECT_EQ(open_and_talk("localhost", port_of(c.cert), c.what), c.expected) << c.what;
    }
}

// The WWW server answers one request, then sends close_notify and hangs up:
// reading ends with "closed" once the answer is read, never with an error of
// the stream or a time-out.
TEST_F(WindowsTls, ThePeersCloseEndsReading) {
    needs_servers();
    tcp_set_tls_trust(env("QB_TLS_CA").c_str(), nullptr);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 5);
    ASSERT_EQ(tcp_open_secure_connection("localhost", port_of("WWW"), c, 0, 0x400), 0);
    EXPECT_GT(tcp_puts(c, "GET / HTTP/1.0\r\n\r\n"), 0);
    char line[512];
    ASSERT_GT(tcp_gets(c, line, sizeof line), 0);
    EXPECT_EQ(std::string(line).substr(0, 9), "HTTP/1.0 ");
    auto start = std::chrono::steady_clock::now();
    int lines = 1;
    while (tcp_gets(c, line, sizeof line) > 0 && lines < 10000) {
        ++lines;
    }
    EXPECT_EQ(tcp_get_last_error(c), TCP_ERR_CLOSED) << "after " << lines << " lines";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    tcp_close_connection(c);
}

TEST_F(WindowsTls, PeerThatNeverAnswersTheHandshakeTimesOut) {
    qbtest::LoopbackServer server("", nullptr);
    TCP_CONNECTION* c = tcp_new(handle_, 1, 0, 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tcp_open_secure_connection("127.0.0.1", server.port(), c, 0, 0x400), -1);
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    tcp_dispose(c);
    EXPECT_EQ(server.received().substr(0, 1), "\x16") << "a TLS handshake record was sent";
}

// Whatever the server sends after its answer to STLS and before the handshake
// would pass for protected data later: the upgrade is refused, no handshake
// starts, and the connection cannot be used again.
TEST_F(WindowsTls, StlsInjectionIsDetectedAndLeavesTheConnectionUnusable) {
    const struct {
        const char* what;
        std::string reply;
        int pause_ms;       // the server's pause before sending extra bytes
        int client_wait_ms; // the client's wait before starting TLS
        std::string extra;
    } cases[] = {
        {"extra bytes in the reply packet", "+OK begin TLS\r\nUSER evil\r\n", 0, 0, ""},
        {"extra bytes still on the socket", "+OK begin TLS\r\n", 100, 400, "-ERR forged\r\n"},
    };
    for (const auto& c : cases) {
        qbtest::LoopbackServer server("+OK ready\r\n", [&c](SOCKET s, const std::string& line) {
            if (line != "STLS\r\n")
                return false;
            qbtest::send_text(s, c.reply);
            if (!c.extra.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
                qbtest::send_text(s, c.extra);
            }
            return true;
        });
        TCP_CONNECTION* conn = tcp_new(handle_, 1, 0, 2);
        ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), conn), 0) << c.what;
        char line[64];
        ASSERT_GT(tcp_gets(conn, line, sizeof line), 0) << c.what;
        ASSERT_GT(tcp_puts(conn, "STLS\r\n"), 0) << c.what;
        ASSERT_GT(tcp_gets(conn, line, sizeof line), 0) << c.what;
        EXPECT_STREQ(line, "+OK begin TLS\r\n") << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.client_wait_ms));
        EXPECT_LT(tcp_starttls(conn, 0, "localhost", 0x400), 1) << c.what;
        EXPECT_EQ(tcp_get_last_error(conn), TCP_ERR_STLS_INJECTION) << c.what;
        EXPECT_LT(tcp_puts(conn, "USER bob\r\n"), 1) << c.what;
        EXPECT_LT(tcp_gets(conn, line, sizeof line), 1) << c.what;
        EXPECT_EQ(tcp_get_last_error(conn), TCP_ERR_STLS_INJECTION)
            << "the reason stays: " << c.what;
        tcp_close_connection(conn);
        EXPECT_EQ(server.received(), "STLS\r\n") << "no handshake began: " << c.what;
    }
}

} // namespace

// TLS from the start and by STLS: certificate checks, trust settings, pins,
// and the refusal of bytes injected before the handshake.
#include <fstream>
#include <memory>
#include <string>

#include "tests/fakes/test_certs.h"
#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;

namespace {

// Tests the client's TLS against loopback servers, both from the start with open_secure() and
// after a plain STLS exchange with tcp_starttls(). One Pki, made once for the suite, supplies the
// CA and the good and bad server certificates. A test typically picks a certificate, sets trust or
// pins before connecting, and compares the resulting error. When open_secure() fails, the reason
// is read with a null connection; when tcp_starttls() fails, it is read from the connection, which
// was already open.
struct Pki {
    // Member order matters: the PKI is written inside dir and makes the certificates, so each
    // initialiser uses members above it, and dir is destroyed last.
    TempDir dir;
    TestPki pki{dir.path() + "/pki"};
    TestCertFiles valid = pki.valid();
    TestCertFiles self_signed = pki.self_signed();
    TestCertFiles expired = pki.expired();
    TestCertFiles wrong_host = pki.wrong_host();
};

class TlsTest : public TcpipTest {
  protected:
    static void SetUpTestSuite() { pki_ = new Pki; }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static Pki& pki() { return *pki_; }

    // A server that greets over TLS from the start and answers one command.
    static LoopbackServer::Script tls_greeter(SSL_CTX* ctx) {
        // Captures the bare context pointer, so the ServerTls that owns it must outlive the
        // server; the tests declare it first.
        return [ctx](ServerConn& s) {
            if (!s.start_tls(ctx)) {
                return;
            }
            s.send("+OK secure\r\n");
            if (s.recv_line() == "NOOP\r\n") {
                s.send("+OK noop\r\n");
            }
        };
    }

    static Pki* pki_;
};

Pki* TlsTest::pki_ = nullptr;

// Turns a hex digest into the other common notation: "ab12cd" becomes "AB:12:CD".
std::string with_colons_upper(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

TEST_F(TlsTest, CertificateChecksGiveTheirOwnErrors) {
    enum Trust { NoCa, Ca, MissingCa };
    struct Case {
        const char* what;
        // A pointer to member lets the table name a certificate, which pki().*(c.cert) looks up in
        // the shared Pki for each round.
        const TestCertFiles Pki::*cert;
        Trust trust;
        const char* listen;
        const char* host;
        int expected;
    };
    // Each row differs from a working one in one respect, so the error names that cause. An
    // unreadable CA file, for instance, is tried with the valid certificate and must be reported
    // as a setup failure, not as an untrusted certificate. Address literals are matched as well:
    // the valid certificate covers both loopback addresses, while the wrong-host one fails for a
    // name and for an address.
    const Case cases[] = {
        {"valid, trusted by CA file", &Pki::valid, Ca, "127.0.0.1", "localhost", TCP_OK},
        {"valid, IPv4 literal in SAN", &Pki::valid, Ca, "127.0.0.1", "127.0.0.1", TCP_OK},
        {"valid, IPv6 literal in SAN", &Pki::valid, Ca, "::1", "::1", TCP_OK},
        {"valid, CA not trusted", &Pki::valid, NoCa, "127.0.0.1", "localhost",
         TCP_ERR_CERT_UNTRUSTED},
        {"self-signed", &Pki::self_signed, Ca, "127.0.0.1", "localhost", TCP_ERR_CERT_UNTRUSTED},
        {"expired", &Pki::expired, Ca, "127.0.0.1", "localhost", TCP_ERR_CERT_EXPIRED},
        {"wrong host name", &Pki::wrong_host, Ca, "127.0.0.1", "localhost", TCP_ERR_CERT_HOSTNAME},
        {"name is not the address", &Pki::wrong_host, Ca, "127.0.0.1", "127.0.0.1",
         TCP_ERR_CERT_HOSTNAME},
        {"CA file unreadable", &Pki::valid, MissingCa, "127.0.0.1", "localhost", TCP_ERR_TLS_SETUP},
    };
    for (const Case& c : cases) {
        const TestCertFiles& cert = pki().*(c.cert);
        ServerTls tls(cert.cert_path, cert.key_path);
        std::string missing = pki().dir.path() + "/no-such-ca.pem";
        tcp_set_tls_trust(c.trust == Ca          ? pki().pki.ca_path().c_str()
                          : c.trust == MissingCa ? missing.c_str()
                                                 : nullptr,
                          nullptr);
        LoopbackServer server(tls_greeter(tls.get()), c.listen);
        Conn conn(handle_, 5);
        bool opened = conn.open_secure(c.host, server.port());
        EXPECT_EQ(opened, c.expected == TCP_OK) << c.what;
        // After a successful open the connection's own error must be TCP_OK, too.
        EXPECT_EQ(opened ? conn.error() : tcp_get_last_error(nullptr), c.expected) << c.what;
        if (opened) {
            EXPECT_EQ(conn.gets(), "+OK secure\r\n") << c.what;
            // puts returns the number of bytes sent, six for "NOOP\r\n".
            EXPECT_EQ(conn.puts("NOOP\r\n"), 6);
            EXPECT_EQ(conn.gets(), "+OK noop\r\n") << c.what;
        }
    }
}

TEST_F(TlsTest, PinsAcceptTheirCertificateAndNothingElse) {
    struct Case {
        const char* what;
        const TestCertFiles Pki::*cert;
        bool ca;
        std::string pins;
        int expected;
    };
    const std::string other = pki().valid.sha256;
    // A matching pin makes up for an untrusted, expired or wrongly named certificate. Pins add to
    // the normal check and do not replace it: a valid chain is accepted although the pin is for
    // another certificate, and the mismatch is reported where the chain fails as well. An
    // unreadable pin counts as one that matches nothing, so the error is again the mismatch. The
    // second row mixes separators, a junk entry and the colon notation in one list.
    const Case cases[] = {
        {"self-signed, pinned", &Pki::self_signed, false, pki().self_signed.sha256, TCP_OK},
        {"self-signed, pinned among others, colons and capitals", &Pki::self_signed, false,
         other + ", junk;" + with_colons_upper(pki().self_signed.sha256), TCP_OK},
        {"self-signed, another pin", &Pki::self_signed, false, other, TCP_ERR_PIN_MISMATCH},
        {"self-signed, unreadable pin", &Pki::self_signed, false, "not-a-pin",
         TCP_ERR_PIN_MISMATCH},
        {"expired, pinned", &Pki::expired, true, pki().expired.sha256, TCP_OK},
        {"wrong host, pinned", &Pki::wrong_host, true, pki().wrong_host.sha256, TCP_OK},
        {"valid chain, another pin", &Pki::valid, true, pki().self_signed.sha256, TCP_OK},
        {"untrusted chain, another pin", &Pki::valid, false, pki().self_signed.sha256,
         TCP_ERR_PIN_MISMATCH},
    };
    for (const Case& c : cases) {
        const TestCertFiles& cert = pki().*(c.cert);
        ServerTls tls(cert.cert_path, cert.key_path);
        // Has to come before open_secure(), since the settings are used during the handshake.
        tcp_set_tls_trust(c.ca ? pki().pki.ca_path().c_str() : nullptr, c.pins.c_str());
        LoopbackServer server(tls_greeter(tls.get()));
        Conn conn(handle_, 5);
        bool opened = conn.open_secure("localhost", server.port());
        EXPECT_EQ(opened ? TCP_OK : tcp_get_last_error(nullptr), c.expected) << c.what;
        if (opened) {
            EXPECT_EQ(conn.gets(), "+OK secure\r\n") << c.what;
        }
    }
}

TEST_F(TlsTest, ServerOfferingOnlyOldProtocolsIsRefused) {
    ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
    // OpenSSL's higher security levels bar TLS 1.0 and 1.1. Unless the level is lowered here and
    // in the cipher list, the server's own settings could make the handshake fail and the client's
    // refusal would go untested.
    SSL_CTX_set_security_level(tls.get(), 0);
    SSL_CTX_set_min_proto_version(tls.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(tls.get(), TLS1_1_VERSION);
    SSL_CTX_set_cipher_list(tls.get(), "DEFAULT@SECLEVEL=0");
    // With a trusted CA and a valid certificate, the protocol version is the one reason left to
    // refuse.
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server(tls_greeter(tls.get()));
    Conn conn(handle_, 5);
    EXPECT_FALSE(conn.open_secure("localhost", server.port()));
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TLS_HANDSHAKE);
}

TEST_F(TlsTest, SilentTlsPeerTimesOut) {
    ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server([&tls](ServerConn& s) {
        if (s.start_tls(tls.get())) {
            s.recv_all(); // says nothing until the client leaves
        }
    });
    // A limit of one second keeps the test short; the handshake completes within it and the read
    // then runs into it.
    Conn conn(handle_, 1);
    ASSERT_TRUE(conn.open_secure("localhost", server.port()));
    char buffer[32];
    // Calls tcp_gets directly because Conn::gets turns a failure into "", and here the return
    // value itself is checked.
    EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_TIMEOUT);
}

TEST_F(TlsTest, PeerThatNeverAnswersTheHandshakeTimesOut) {
    // The server takes in the client's hello and stays silent, so the time limit has to cover the
    // handshake and not just later reads. No trust is set, since no certificate arrives.
    LoopbackServer server([](ServerConn& s) { s.recv_all(); });
    Conn conn(handle_, 1);
    EXPECT_FALSE(conn.open_secure("localhost", server.port()));
    EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_TIMEOUT);
}

TEST_F(TlsTest, PeerThatHangsUpInTheHandshakeGivesClosedWhicheverPacketComesFirst) {
    // The server's close may reach the client before or after its reset to
    // the client's hello; both are the peer closing the connection.  Several
    // rounds, so that both orders are likely to be seen.
    for (int round = 0; round < 10; ++round) {
        // An empty script returns at once, and the connection closes with no handshake.
        LoopbackServer server([](ServerConn&) {});
        Conn conn(handle_, 5);
        EXPECT_FALSE(conn.open_secure("localhost", server.port())) << "round " << round;
        EXPECT_EQ(tcp_get_last_error(nullptr), TCP_ERR_CLOSED) << "round " << round;
    }
    // The same for an upgrade: the server agrees to STLS and then leaves, so the close meets
    // tcp_starttls() on a connection that was working.
    for (int round = 0; round < 10; ++round) {
        LoopbackServer server([](ServerConn& s) {
            s.send("+OK POP3 ready\r\n");
            if (s.recv_line() == "STLS\r\n") {
                s.send("+OK begin TLS\r\n");
            }
        });
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("localhost", server.port()));
        EXPECT_EQ(conn.gets(), "+OK POP3 ready\r\n");
        EXPECT_EQ(conn.puts("STLS\r\n"), 6);
        EXPECT_EQ(conn.gets(), "+OK begin TLS\r\n");
        EXPECT_LT(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1) << "round " << round;
        EXPECT_EQ(conn.error(), TCP_ERR_CLOSED) << "round " << round;
    }
}

namespace {

// A plain server that answers STLS, then runs after_reply (which may inject
// bytes) and takes up TLS with the given context.
LoopbackServer::Script stls_server(SSL_CTX* ctx, std::string reply,
                                   std::function<void(ServerConn&)> after_reply = {}) {
    // reply and after_reply are copied into the script, which runs after this function has
    // returned; ctx still belongs to the caller.
    return [ctx, reply, after_reply](ServerConn& s) {
        s.send("+OK POP3 ready\r\n");
        if (s.recv_line() != "STLS\r\n") {
            return;
        }
        s.send(reply);
        // Calling an empty std::function would throw, so the default argument has to be tested
        // for.
        if (after_reply) {
            after_reply(s);
        }
        if (!s.start_tls(ctx)) {
            return;
        }
        if (s.recv_line() == "USER bob\r\n") {
            s.send("+OK send PASS\r\n");
        }
        s.recv_all();
    };
}

// The client side up to the upgrade: greeting, STLS, its reply read with
// size 3 and then the rest of that line, as the POP3 session does.
void client_until_upgrade(Conn& conn) {
    EXPECT_EQ(conn.gets(), "+OK POP3 ready\r\n");
    EXPECT_EQ(conn.puts("STLS\r\n"), 6);
    // Size 3 leaves room for two characters and the terminator. The next read must go on at "K"
    // from what is already buffered, and it takes the line up to its end; whatever the client
    // holds beyond that came before the handshake.
    EXPECT_EQ(conn.gets(3), "+O");
    EXPECT_EQ(conn.gets(), "K begin TLS\r\n");
}

} // namespace

TEST_F(TlsTest, StlsUpgradeEncryptsTheRestOfTheSession) {
    ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server(stls_server(tls.get(), "+OK begin TLS\r\n"));
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("localhost", server.port()));
    client_until_upgrade(conn);
    // Success is 1 here, unlike the open calls, which return 0.
    ASSERT_EQ(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1) << conn.error();
    EXPECT_EQ(conn.puts("USER bob\r\n"), 10);
    // The server sends this only after reading USER bob through TLS, so both directions are shown
    // to be encrypted.
    EXPECT_EQ(conn.gets(), "+OK send PASS\r\n");
    // A second upgrade is turned down as a bad argument, and not attempted inside the running
    // session.
    EXPECT_LT(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1) << "already encrypted";
    EXPECT_EQ(conn.error(), TCP_ERR_BAD_ARGUMENT);
}

TEST_F(TlsTest, StlsInjectionIsDetectedAndLeavesTheConnectionUnusable) {
    struct Case {
        const char* what;
        std::string reply;
        int pause_ms;       // the server's pause before sending extra bytes
        int client_wait_ms; // the client's wait before starting TLS
        std::string extra;
    };
    // The two places where early bytes can lie. In the first row they come in the same send as the
    // reply, so the client may already have read them along with it. In the second they follow 100
    // ms after the reply, and the client waits 400 ms, which leaves 300 ms for them to reach the
    // socket before tcp_starttls() looks.
    const Case cases[] = {
        {"extra bytes in the reply packet", "+OK begin TLS\r\nUSER evil\r\n", 0, 0, ""},
        {"extra bytes still on the socket", "+OK begin TLS\r\n", 100, 400, "-ERR forged\r\n"},
    };
    for (const Case& c : cases) {
        ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
        tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
        LoopbackServer server(stls_server(tls.get(), c.reply, [&c](ServerConn& s) {
            if (!c.extra.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
                s.send(c.extra);
            }
        }));
        Conn conn(handle_, 2);
        ASSERT_TRUE(conn.open("localhost", server.port()));
        client_until_upgrade(conn);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.client_wait_ms));
        EXPECT_LT(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1) << c.what;
        EXPECT_EQ(conn.error(), TCP_ERR_STLS_INJECTION) << c.what;
        // Neither a write nor a read may work afterwards, and these two failures must not replace
        // the stored error, which is checked again below.
        EXPECT_LT(conn.puts("USER bob\r\n"), 1) << c.what;
        char buffer[64];
        EXPECT_LT(tcp_gets(conn.get(), buffer, sizeof buffer), 1) << c.what;
        EXPECT_EQ(conn.error(), TCP_ERR_STLS_INJECTION) << "the reason stays: " << c.what;
    }
}

TEST_F(TlsTest, FailedStlsHandshakeLeavesTheConnectionUnusable) {
    // A self-signed certificate does not chain to the trusted CA, so the handshake fails after the
    // server has agreed to STLS. The TCP connection beneath may still be up at that point, and the
    // write below must be refused so that USER does not go out unencrypted.
    ServerTls tls(pki().self_signed.cert_path, pki().self_signed.key_path);
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server(stls_server(tls.get(), "+OK begin TLS\r\n"));
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("localhost", server.port()));
    client_until_upgrade(conn);
    EXPECT_LT(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1);
    EXPECT_EQ(conn.error(), TCP_ERR_CERT_UNTRUSTED);
    EXPECT_LT(conn.puts("USER bob\r\n"), 1) << "never a fallback to plain text";
    // Still the certificate error: the refused write must not hide why the upgrade failed.
    EXPECT_EQ(conn.error(), TCP_ERR_CERT_UNTRUSTED);
}

TEST_F(TlsTest, WritingToAClosedTlsPeerFailsWithoutSigpipe) {
    ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server([&tls](ServerConn& s) {
        if (s.start_tls(tls.get())) {
            s.send("+OK bye\r\n");
        }
    });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open_secure("localhost", server.port()));
    EXPECT_EQ(conn.gets(), "+OK bye\r\n");
    // Stops the server first, so that the writes below go to a peer that is gone.
    server.stop();
    int result = 1;
    // The first writes may succeed, because the kernel accepts bytes before it learns that the
    // peer has gone. The loop allows up to 50 tries with 5 ms between them, about 250 ms, for the
    // failure to appear.
    for (int i = 0; i < 50 && result > 0; ++i) {
        result = conn.puts("NOOP\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An unhandled SIGPIPE would end the whole test process, so getting this far is part of the
    // check.
    EXPECT_LT(result, 1);
}

TEST_F(TlsTest, SessionLogShowsTheUpgradeAndMasksThePasswordSentAfterIt) {
    TempDir logs;
    // Replaces the fixture's setting with logging switched on, before the connection is opened.
    tcp_set_global_logging(handle_, logs.path().c_str(), "QD", 1);
    ServerTls tls(pki().valid.cert_path, pki().valid.key_path);
    tcp_set_tls_trust(pki().pki.ca_path().c_str(), nullptr);
    LoopbackServer server([&tls](ServerConn& s) {
        s.send("+OK POP3 ready\r\n");
        s.recv_line();
        s.send("+OK begin TLS\r\n");
        // The +OK is sent only if the password arrived whole, so the masking must affect the log
        // and not what is sent.
        if (s.start_tls(tls.get()) && s.recv_line() == "PASS tls-secret\r\n") {
            s.send("+OK in\r\n");
        }
        s.recv_all();
    });
    {
        // The inner scope closes the connection before the log file is looked for and read.
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("localhost", server.port()));
        client_until_upgrade(conn);
        ASSERT_EQ(tcp_starttls(conn.get(), 0, "localhost", 0x400), 1);
        EXPECT_GT(conn.puts("PASS tls-secret\r\n"), 0);
        EXPECT_EQ(conn.gets(), "+OK in\r\n");
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(logs.path())) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files.front());
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size-3 read of the STLS reply and the rest of its line make one log line.
    for (const char* line : {"> STLS\n", "< +OK begin TLS\n", "* TLS started: TLSv1.",
                             "> PASS ****\n", "< +OK in\n"}) {
        // "TLSv1." stops before the minor version, so the line matches whether TLS 1.2 or 1.3 was
        // agreed.
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Encryption hides the password on the wire only; the log records the plain lines, so masking
    // has to go on after the upgrade.
    EXPECT_EQ(log.find("tls-secret"), std::string::npos) << log;
}

// TLS from the start and by STLS: the login never goes out in plain text when
// TLS was asked for, and every certificate fault ends the session with its own
// error.
#include "tests/fakes/test_certs.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

// The certificate the fake server presents; cert_for turns each value into a pair of files.
enum class Cert { VALID, SELF_SIGNED, EXPIRED, WRONG_HOST };

// One row: what the account asks for, what the server does, and all that must be seen afterwards.
// connection_type goes to the account and tls_from_start to the fake server. Nothing derives one
// from the other, so a row has to set both to match.
struct TlsCase {
    const char* name;
    int connection_type;
    bool tls_from_start;
    Cert cert;
    S script;
    V transcript; // "P:" plain, "T:" inside TLS
    int result;
    int last_error;
    std::map<std::string, int> counters;
    std::string console; // "%d" stands for the port
};

// googletest prints the row through this in failure messages; without it the parameter would come
// out as raw bytes.
std::ostream& operator<<(std::ostream& os, const TlsCase& c) {
    return os << c.name;
}

// These texts end up as a format for snprintf, which fills in the port. A reason appended to them
// must therefore hold no percent sign.
const std::string kStlsFailed = "Unable to connect or secure the connection. STLS upgrade with "
                                "127.0.0.1:%d failed: ";
const std::string kConnectFailed = "Unable to connect or secure the connection. Connection to "
                                   "127.0.0.1:%d failed: ";
// No reason follows here: the server did answer, but not with +OK.
const std::string kStlsRefused = "Unable to connect or secure the connection. STLS upgrade with "
                                 "127.0.0.1:%d refused by the server.";

// Replies to USER, PASS, STAT and QUIT. It starts with recv because the greeting, or the answer to
// STLS, has gone out before. "+OK 0 0" reports an empty mailbox, so QUIT follows STAT directly.
S after_greeting() {
    return {recv(), send("+OK\r\n"),     recv(), send("+OK\r\n"),
            recv(), send("+OK 0 0\r\n"), recv(), send("+OK bye\r\n")};
}
const V kSecureDialogue = {"T:USER bob", std::string("T:PASS ") + kPassword, "T:STAT", "T:QUIT"};

// The answer is sent exactly as given, so the caller supplies the line end, or leaves it out to
// get a reply that never finishes.
S stls_answer(const std::string& answer) {
    return {send("+OK ready\r\n"), recv(), send(answer)};
}

// Takes the wording from tcp_error_text, so a row fixes which error is reported and not how it is
// phrased.
std::string because(int code) {
    return std::string(tcp_error_text(code)) + ".";
}

// The whole counter map is compared, so a row with {} also demands that no counter moved.
std::vector<TlsCase> tls_rows() {
    const std::map<std::string, int> stls_error{{label("STLS errors"), 1}};
    const std::map<std::string, int> connect_error{{label("connect errors"), 1}};
    // STLS itself is sent before any certificate is seen, so the transcript holds that one line
    // and nothing marked "T:".
    auto bad_cert_stls = [&](const char* name, Cert cert, int code) {
        return TlsCase{name,
                       ACCOUNT_TLS_STLS,
                       false,
                       cert,
                       stls_answer("+OK begin TLS\r\n") + S{start_tls()},
                       {"P:STLS"},
                       -1,
                       code,
                       stls_error,
                       kStlsFailed + because(code)};
    };
    // The handshake fails before the greeting is due, so script and transcript are both empty, and
    // the fault counts as a connect error and not as an STLS error.
    auto bad_cert_direct = [&](const char* name, Cert cert, int code) {
        return TlsCase{name,
                       ACCOUNT_TLS_DIRECT,
                       true,
                       cert,
                       {},
                       {},
                       -1,
                       code,
                       connect_error,
                       kConnectFailed + because(code)};
    };
    // Any finished answer without "+OK" is a refusal, while a connection closed early is a failure
    // with its own code. In the row with a second "+OK" line, plain bytes arrive behind the
    // answer; the session has to end there and not read them later as a reply from inside TLS.
    return {
        {"StlsUpgrade",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("+OK begin TLS negotiation now\r\n") + S{start_tls()} + after_greeting(),
         V{"P:STLS"} + kSecureDialogue,
         0,
         0,
         {},
         ""},
        {"DirectTls",
         ACCOUNT_TLS_DIRECT,
         true,
         Cert::VALID,
         S{send("+OK secure\r\n")} + after_greeting(),
         kSecureDialogue,
         0,
         0,
         {},
         ""},
        // Secure from the start already: no STLS inside TLS.
        {"BothBitsSecureFromTheStart",
         ACCOUNT_TLS_DIRECT | ACCOUNT_TLS_STLS,
         true,
         Cert::VALID,
         S{send("+OK secure\r\n")} + after_greeting(),
         kSecureDialogue,
         0,
         0,
         {},
         ""},
        {"StlsRefused",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("-ERR not available\r\n"),
         {"P:STLS"},
         -1,
         POP3_FAILED_GREETING,
         stls_error,
         kStlsRefused},
        {"StlsAnsweredWithoutPlus",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("OK whatever\r\n"),
         {"P:STLS"},
         -1,
         POP3_FAILED_GREETING,
         stls_error,
         kStlsRefused},
        {"StlsFollowedByInjectedBytes",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("+OK begin TLS\r\n+OK injected\r\n") + S{start_tls()},
         {"P:STLS"},
         -1,
         TCP_ERR_STLS_INJECTION,
         stls_error,
         kStlsFailed + because(TCP_ERR_STLS_INJECTION)},
        {"StlsThenHangUp",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("+OK begin TLS\r\n") + S{hang_up()},
         {"P:STLS"},
         -1,
         TCP_ERR_CLOSED,
         stls_error,
         kStlsFailed + because(TCP_ERR_CLOSED)},
        {"StlsAnswerNeverEnds",
         ACCOUNT_TLS_STLS,
         false,
         Cert::VALID,
         stls_answer("+OK begin") + S{hang_up()},
         {"P:STLS"},
         -1,
         TCP_ERR_CLOSED,
         stls_error,
         kStlsFailed + because(TCP_ERR_CLOSED)},
        bad_cert_stls("StlsSelfSigned", Cert::SELF_SIGNED, TCP_ERR_CERT_UNTRUSTED),
        bad_cert_stls("StlsExpired", Cert::EXPIRED, TCP_ERR_CERT_EXPIRED),
        bad_cert_stls("StlsWrongHost", Cert::WRONG_HOST, TCP_ERR_CERT_HOSTNAME),
        bad_cert_direct("DirectSelfSigned", Cert::SELF_SIGNED, TCP_ERR_CERT_UNTRUSTED),
        bad_cert_direct("DirectExpired", Cert::EXPIRED, TCP_ERR_CERT_EXPIRED),
        bad_cert_direct("DirectWrongHost", Cert::WRONG_HOST, TCP_ERR_CERT_HOSTNAME),
    };
}

class TlsSession : public SessionTest, public ::testing::WithParamInterface<TlsCase> {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        pki = std::make_unique<TestPki>(scratch.string() + "-pki");
        tcp_set_tls_trust(pki->ca_path().c_str(), nullptr);
    }
    // The trust setting lives outside the fixture and would otherwise still name this test's CA
    // file when the next test runs.
    void TearDown() override {
        tcp_set_tls_trust(nullptr, nullptr);
        SessionTest::TearDown();
    }
    // There is no default label, so a compiler can warn when a new Cert value is not handled.
    // VALID leaves the switch and shares the last return.
    TestCertFiles cert_for(Cert c) {
        switch (c) {
        case Cert::SELF_SIGNED:
            return pki->self_signed();
        case Cert::EXPIRED:
            return pki->expired();
        case Cert::WRONG_HOST:
            return pki->wrong_host();
        case Cert::VALID:
            break;
        }
        return pki->valid();
    }
    V tagged_lines() {
        V out;
        for (auto& l : server.transcript(0))
            out.push_back((l.tls ? "T:" : "P:") + l.text);
        return out;
    }
    std::unique_ptr<TestPki> pki;
};

// The row is const and the server takes its script by move, so the script is built from a copy.
TEST_P(TlsSession, LoginOnlyInsideTls) {
    const TlsCase& c = GetParam();
    FakeScript script(c.script);
    script.tls_from_start = c.tls_from_start;
    TestCertFiles cert = cert_for(c.cert);
    script.cert_path = cert.cert_path;
    script.key_path = cert.key_path;
    server.add_connection(std::move(script));
    account.connection_type = c.connection_type;
    EXPECT_EQ(run_session(), c.result);
    EXPECT_EQ(last_error, c.last_error);
    V lines = tagged_lines();
    EXPECT_EQ(lines, c.transcript);
    // rfind with position 0 returns 0 only if the line begins with the prefix. This holds for each
    // row whatever transcript it expects, so a wrongly written row cannot excuse a plain login.
    for (auto& l : lines) {
        EXPECT_NE(l.rfind("P:USER", 0), 0u) << "user name sent in plain text";
        EXPECT_NE(l.rfind("P:PASS", 0), 0u) << "password sent in plain text";
    }
    EXPECT_EQ(host.counters, c.counters);
    // The port is known only at run time. An empty console text means no line at all, which
    // differs from one empty line, hence the V{}.
    char expected[512] = "";
    std::snprintf(expected, sizeof expected, c.console.c_str(), server.port());
    EXPECT_EQ(console_texts(), c.console.empty() ? V{} : V{expected});
    // Failed sessions must release their connection object too.
    EXPECT_EQ(tcp_count_instances(), 0);
}

// googletest allows only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Pop3Session, TlsSession, ::testing::ValuesIn(tls_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

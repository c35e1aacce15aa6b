// The login methods against scripted servers: which mechanism is chosen from
// CAPA, what goes over the wire, refusals that end the session without a
// weaker second try, servers whose side of an exchange is wrong, and session
// logs that hold no secret of any of it.
#include "config/login_method.h"
#include "platform/sasl/sasl.h"
#include "tests/fakes/freed_memory_watch.h"
#include "tests/fakes/test_certs.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using S = std::vector<FakeStep>;
using V = std::vector<std::string>;

// Default token of each row below; the log and freed-memory checks search for this exact text, so
// it must be distinctive enough not to turn up by chance.
const char* const kToken = "tok-Zq9.unique.access.token";

std::string b64(std::string_view raw) {
    return qsasl::base64_encode(raw);
}
// The explicit length 5 keeps both NUL bytes (NUL, b, o, b, NUL); without it the string would end
// at the first one and come out empty. The empty part before the first NUL is the authorization
// identity of SASL PLAIN.
std::string plain_response() {
    return b64(std::string("\0bob\0", 5) + kPassword);
}
// The first literal is split after \x01 because a hex escape takes every hex digit that follows:
// joined up, the "a" of "auth" would become part of the escape.
std::string xoauth2_response() {
    return b64(std::string("user=bob\x01"
                           "auth=Bearer ") +
               kToken + "\x01\x01");
}
// An empty argument leaves the SASL line out altogether, which is how a server without AUTH
// mechanisms looks. With "PLAIN" the list reads USER, SASL PLAIN, TOP and the closing dot.
std::string capa(const std::string& sasl) {
    return "+OK list follows\r\nUSER\r\n" + (sasl.empty() ? "" : "SASL " + sasl + "\r\n") +
           "TOP\r\n.\r\n";
}
// STAT with no messages and QUIT.
S empty_mailbox() {
    // Two client lines are consumed here, and kEmptyEnd holds the same two. A row that appends one
    // to its script must append the other to its transcript.
    return {recv(), send("+OK 0 0\r\n"), recv(), send("+OK bye\r\n")};
}
const V kEmptyEnd = {"STAT", "QUIT"};

// A server-first message that extends the client's nonce, as a server does.
std::string scram_server_first(const std::string& client_line) {
    std::string decoded;
    // The initial response is the last word of the AUTH line. Without a blank, rfind gives npos,
    // and npos + 1 wraps to 0, so the whole line is taken.
    std::string b = client_line.substr(client_line.rfind(' ') + 1);
    if (!qsasl::base64_decode(b, decoded))
        return "-ERR not base64\r\n";
    // The nonce is taken as everything after "r=" to the end of the client's first message, so
    // this works while no attribute follows it.
    std::string nonce = decoded.substr(decoded.find("r=") + 2);
    // Appending "srv" gives a nonce that begins with the client's own, as SCRAM demands. The row
    // ScramNonceNotOursIsCancelled sends a fixed nonce instead to show the opposite.
    return "+ " + b64("r=" + nonce + "srv,s=QSXCR+Q6sek8bf92,i=4096") + "\r\n";
}

// One scripted conversation and the outcome it must have. The same rows drive three tests, so a
// row must hold for whole replies, for replies cut into pieces and under the freed-memory watch.
// The last two members have defaults, so a row names them just where it differs.
struct LoginCase {
    const char* name;
    const char* method;
    S script;
    V transcript; // a line ending in "*" matches any line it begins
    int result;
    // Compared with the global of the same name, which the fixture sets to -99 before each test,
    // so an expected 0 proves that the session wrote it.
    int last_error;
    V console;
    // When set, the fake server refuses a token sent on the AUTH line itself, so the client has to
    // wait for the "+" continuation.
    bool refuse_one_line_auth = false;
    // An empty string stands for a mailbox with no stored token.
    std::string token = kToken;
};

// GoogleTest prints a parameter through this operator; without it a failing row would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const LoginCase& c) {
    return os << c.name;
}

// Each recv() in a script takes one client line, so the number of recv() steps equals the length
// of the transcript. Rows that log in go on to the empty mailbox and return 0, the number of
// messages fetched; rows that fail return -1 with last_error 130, one console line, and a QUIT in
// place of STAT.
std::vector<LoginCase> cases() {
    const std::string hi = "+OK ready\r\n";
    // The part in angle brackets is what APOP hashes together with the password. A greeting
    // without it, like the one above, rules APOP out.
    const std::string apop_hi = "+OK ready <1896.697170952@dbc.mtview.ca.us>\r\n";
    const std::string refused = "-ERR [AUTH] Authentication failed.\r\n";
    // The "auto" rows fix an order of preference: CRAM-MD5 is taken before PLAIN even when the
    // greeting would allow APOP, APOP is taken before PLAIN, and USER/PASS serves when no
    // mechanism is listed or CAPA is refused. A row that names a method expects that method or a
    // failure, not a substitute.
    return {
        {"AutoTakesTheStrongestListed",
         "auto",
         S{send(hi), recv(), send(capa("PLAIN CRAM-MD5")), recv(), send("+ PDEyMzRAaG9zdD4=\r\n"),
           recv(), send("+OK in\r\n")} +
             empty_mailbox(),
         V{"CAPA", "AUTH CRAM-MD5", "*"} + kEmptyEnd,
         0,
         0,
         {}},
        {"AutoWithNoSaslListedUsesUserPass",
         "auto",
         S{send(hi), recv(), send(capa("")), recv(), send("+OK\r\n"), recv(), send("+OK\r\n")} +
             empty_mailbox(),
         V{"CAPA", "USER bob", std::string("PASS ") + kPassword} + kEmptyEnd,
         0,
         0,
         {}},
        {"AutoWithCapaRefusedUsesUserPass",
         "auto",
         S{send(hi), recv(), send("-ERR what\r\n"), recv(), send("+OK\r\n"), recv(),
           send("+OK\r\n")} +
             empty_mailbox(),
         V{"CAPA", "USER bob", std::string("PASS ") + kPassword} + kEmptyEnd,
         0,
         0,
         {}},
        {"AutoPrefersApopToPlain",
         "auto",
         S{send(apop_hi), recv(), send(capa("PLAIN")), recv(), send("+OK\r\n")} + empty_mailbox(),
         V{"CAPA",
           "APOP bob " + qsasl::apop_digest("<1896.697170952@dbc.mtview.ca.us>", kPassword)} +
             kEmptyEnd,
         0,
         0,
         {}},
        {"AutoRefusedTriesNothingWeaker", "auto",
         S{send(apop_hi), recv(), send(capa("PLAIN LOGIN CRAM-MD5")), recv(),
           send("+ PDEyMzRAaG9zdD4=\r\n"), recv(), send(refused), recv(), send("+OK\r\n")},
         V{"CAPA", "AUTH CRAM-MD5", "*", "QUIT"}, -1, 130,
         V{"Invalid password. The server refused the CRAM-MD5 login: -ERR [AUTH] Authentication "
           "failed."}},
        {"PlainNamedGoesOnOneLine",
         "plain",
         S{send(hi), recv(), send(capa("PLAIN")), recv(), send("+OK\r\n")} + empty_mailbox(),
         V{"CAPA", "AUTH PLAIN " + plain_response()} + kEmptyEnd,
         0,
         0,
         {}},
        {"LoginNamedAnswersBothPrompts",
         "login",
         S{send(hi), recv(), send(capa("LOGIN")), recv(), send("+ VXNlcm5hbWU6\r\n"), recv(),
           send("+ UGFzc3dvcmQ6\r\n"), recv(), send("+OK\r\n")} +
             empty_mailbox(),
         V{"CAPA", "AUTH LOGIN", b64("bob"), b64(kPassword)} + kEmptyEnd,
         0,
         0,
         {}},
        {"NamedMechanismNotListedSendsNothing", "scram-sha-256",
         S{send(hi), recv(), send(capa("PLAIN")), recv(), send("+OK\r\n")}, V{"CAPA", "QUIT"}, -1,
         130,
         V{"Invalid password. The server does not offer the SCRAM-SHA-256 login; nothing was "
           "sent."}},
        {"ApopWithoutTimestampSendsNothing", "apop", S{send(hi), recv(), send("+OK\r\n")},
         V{"QUIT"}, -1, 130,
         V{"Invalid password. The server does not offer the APOP login; nothing was sent."}},
        {"ScramServerWithAWrongSignatureIsCancelled", "scram-sha-1",
         S{send(hi), recv(), send(capa("SCRAM-SHA-1")), recv(), reply(scram_server_first), recv(),
           send("+ " + b64("v=rmF9pqV8S7suAoZWja4dJRkFsKQ=") + "\r\n"), recv(),
           send("-ERR cancelled\r\n"), recv(), send("+OK\r\n")},
         V{"CAPA", "AUTH SCRAM-SHA-1 *", "*", "*", "QUIT"}, -1, 130,
         V{"Invalid password. The SCRAM-SHA-1 login was abandoned: the server's signature is "
           "wrong: it does not know the password."}},
        {"ScramServerThatSkipsItsProofIsNotTrusted", "scram-sha-256",
         S{send(hi), recv(), send(capa("SCRAM-SHA-256")), recv(), reply(scram_server_first), recv(),
           send("+OK welcome anyway\r\n"), recv(), send("+OK\r\n")},
         V{"CAPA", "AUTH SCRAM-SHA-256 *", "Yz1iaXdz*", "QUIT"}, -1, 130,
         V{"Invalid password. The SCRAM-SHA-256 login was abandoned: the server did not prove "
           "that it knows the password."}},
        {"ScramNonceNotOursIsCancelled", "scram-sha-256",
         S{send(hi), recv(), send(capa("SCRAM-SHA-256")), recv(),
           send("+ " + b64("r=replayed,s=QSXCR+Q6sek8bf92,i=4096") + "\r\n"), recv(),
           send("-ERR cancelled\r\n"), recv(), send("+OK\r\n")},
         V{"CAPA", "AUTH SCRAM-SHA-256 *", "*", "QUIT"}, -1, 130,
         V{"Invalid password. The SCRAM-SHA-256 login was abandoned: server nonce does not "
           "extend ours."}},
        {"TokenWaitsForTheContinuation",
         "oauth2",
         S{send(hi), recv(), send(capa("PLAIN XOAUTH2")), recv(), send("+ \r\n"), recv(),
           send("+OK\r\n")} +
             empty_mailbox(),
         V{"CAPA", "AUTH XOAUTH2", xoauth2_response()} + kEmptyEnd,
         0,
         0,
         {},
         true},
        {"OAuthBearerWhenOnlyItIsListed",
         "oauth2",
         S{send(hi), recv(), send(capa("OAUTHBEARER")), recv(), send("+ \r\n"), recv(),
           send("+OK\r\n")} +
             empty_mailbox(),
         V{"CAPA", "AUTH OAUTHBEARER", "bixhPWJvYiwB*"} + kEmptyEnd,
         0,
         0,
         {},
         true},
        {"RefusedTokenShowsTheServersReason", "oauth2",
         S{send(hi), recv(), send(capa("XOAUTH2")), recv(), send("+ \r\n"), recv(),
           send("+ " + b64("{\"status\":\"401\",\"schemes\":\"bearer\"}") + "\r\n"), recv(),
           send(refused), recv(), send("+OK\r\n")},
         V{"CAPA", "AUTH XOAUTH2", xoauth2_response(), "", "QUIT"}, -1, 130,
         V{"Invalid password. The server refused the access token (XOAUTH2): "
           "{\"status\":\"401\",\"schemes\":\"bearer\"}"}},
        {"NoTokenStoredSendsNothing", "oauth2",
         S{send(hi), recv(), send(capa("XOAUTH2")), recv(), send("+OK\r\n")}, V{"CAPA", "QUIT"}, -1,
         130,
         V{"Invalid password. No access token is stored for this mailbox; run 'quorbind-accounts "
           "authorize 127.0.0.1 bob'."},
         false, ""},
        {"TokenMechanismNotListedSendsNothing", "oauth2",
         S{send(hi), recv(), send(capa("PLAIN")), recv(), send("+OK\r\n")}, V{"CAPA", "QUIT"}, -1,
         130,
         V{"Invalid password. The server does not offer the XOAUTH2 login; nothing was sent."}},
    };
}

bool line_matches(const std::string& expected, const std::string& got) {
    // The star is dropped and the rest compared as a prefix: "AUTH SCRAM-SHA-1 *" compares 17
    // characters. A lone "*" compares none and so accepts any line, while an empty expectation
    // accepts just an empty line, such as the answer to the server's token error.
    if (!expected.empty() && expected.back() == '*')
        return got.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return expected == got;
}

// Adds a session log to the common fixture, so the table tests can also look at what the client
// wrote about itself.
class LoginTable : public SessionTest, public ::testing::WithParamInterface<LoginCase> {
  protected:
    void SetUp() override {
        // Must come first: it sets the scratch path and starts the TCP library, and both are used
        // below.
        SessionTest::SetUp();
        // Beside the scratch directory rather than in it, so that log files do not count as spool
        // files. TearDown therefore has to remove it separately.
        logs = scratch.string() + "-logs";
        std::filesystem::create_directories(logs);
        tcp_set_global_logging(g_state.tcp_library, logs.c_str(), "QD", 1);
    }
    void TearDown() override {
        // The library handle stays in g_state from one test to the next, so logging left on would
        // carry over. It is turned off before the directory it writes to is removed.
        tcp_set_global_logging(g_state.tcp_library, nullptr, "QD", 0);
        std::filesystem::remove_all(logs);
        SessionTest::TearDown();
    }
    // Joins the log files in whatever order the directory yields them, so the result suits
    // substring searches but not checks of order between files.
    std::string all_logs() const {
        std::string text;
        for (auto& e : std::filesystem::directory_iterator(logs)) {
            std::ifstream in(e.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }
    std::string logs;
};

// Runs one row and checks the return value, the error code, the client's lines, the console and
// the log.
TEST_P(LoginTable, ChoosesSendsAndEndsAsTheCaseSays) {
    const LoginCase& c = GetParam();
    FakeScript script(c.script);
    script.refuse_one_line_auth = c.refuse_one_line_auth;
    server.add_connection(std::move(script));
    MailboxLogin login;
    ASSERT_TRUE(parse_login_method(c.method, login));
    login.access_token = c.token;
    int result = pop3_session_login(&account, &login);
    // The transcript is complete once the script has ended, so this wait has to precede any
    // reading of it.
    ASSERT_TRUE(server.wait_finished(0));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(last_error, c.last_error);
    V got = server.lines(0);
    // Fatal on purpose: the loop below indexes both lists with the same i, which needs equal
    // sizes.
    ASSERT_EQ(got.size(), c.transcript.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(line_matches(c.transcript[i], got[i])) << i << ": " << got[i];
    EXPECT_EQ(console_texts(), c.console);
    EXPECT_EQ(server.error(0), "") << "the client broke the server's rules";
    // Whatever the client answered inside AUTH is masked; the command shows.
    std::string log = all_logs();
    // Guards the searches that follow: with an empty log, every "secret not found" check would
    // pass without proving anything. Both greetings used in the table begin with this text.
    ASSERT_NE(log.find("< +OK ready"), std::string::npos) << "no session log:\n" << log;
    for (const std::string& secret : {std::string(kPassword), std::string(kToken), plain_response(),
                                      xoauth2_response(), b64(kPassword)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    for (const std::string& line : got) {
        // The search starts at 5, just past "AUTH ", and so finds the blank after the mechanism
        // name. For "AUTH PLAIN" plus a response that is index 10, and the log must show "> AUTH
        // PLAIN ****". A bare "AUTH LOGIN" gives npos and is skipped, having nothing to mask.
        std::size_t mech_end = line.find(' ', 5);
        if (line.rfind("AUTH ", 0) == 0 && mech_end != std::string::npos) {
            EXPECT_NE(log.find("> " + line.substr(0, mech_end) + " ****"), std::string::npos)
                << log;
        }
        // PASS and APOP are left out of the verbs, so their whole lines must be missing from the
        // log. AUTH lines count as commands here because the check above covers them.
        bool command = false;
        for (const char* verb : {"AUTH ", "USER ", "STAT", "QUIT", "CAPA"})
            command = command || line.rfind(verb, 0) == 0;
        // Short lines are passed over since they prove nothing: an empty one is found in any text,
        // and the four characters that encode "bob" could occur by chance.
        if (line.size() >= 8 && !command) { // a response inside AUTH, or APOP's digest
            EXPECT_EQ(log.find(line), std::string::npos) << line << " in\n" << log;
        }
    }
}

// The same conversations with every reply cut into pieces of three bytes:
// CAPA lists and challenges are read whole whatever the packets.
TEST_P(LoginTable, SameOutcomeWithRepliesInPieces) {
    const LoginCase& c = GetParam();
    FakeScript script(c.script);
    script.refuse_one_line_auth = c.refuse_one_line_auth;
    // The 11 bytes of "+OK ready" with its CR LF, for instance, arrive as 3, 3, 3 and 2, which
    // splits the line end from the text.
    script.chunk_size = 3;
    server.add_connection(std::move(script));
    MailboxLogin login;
    ASSERT_TRUE(parse_login_method(c.method, login));
    login.access_token = c.token;
    EXPECT_EQ(pop3_session_login(&account, &login), c.result);
    ASSERT_TRUE(server.wait_finished(0));
    EXPECT_EQ(last_error, c.last_error);
    // Comparing the count is enough here, as the first test already checks the text of each line
    // for the same rows.
    EXPECT_EQ(server.lines(0).size(), c.transcript.size());
    EXPECT_EQ(console_texts(), c.console);
}

// The password, the token and the responses made of them are wiped before
// their memory goes back to the heap, session log on.
TEST_P(LoginTable, NoSecretInFreedMemory) {
    const LoginCase& c = GetParam();
    FakeScript script(c.script);
    script.refuse_one_line_auth = c.refuse_one_line_auth;
    server.add_connection(std::move(script));
    // Built before the watch starts and kept until the program ends, so the test's own copies are
    // not freed under the watch and the pointers given to it stay valid.
    static const std::string kPlain = plain_response();
    static const std::string kXoauth2 = xoauth2_response();
    MailboxLogin login;
    ASSERT_TRUE(parse_login_method(c.method, login));
    // The login object lives outside the block below, so the release of its own token copy falls
    // after the watch has ended.
    login.access_token = c.token;
    {
        // The index passed to found() is the position in this list. The PLAIN response is searched
        // for in its base64 form, which has no NUL bytes and so fits a C string.
        freed_memory_watch::FreedMemoryWatch watch(
            {kPassword, kToken, kPlain.c_str(), kXoauth2.c_str()});
        // The return value is ignored because the two tests above already check it for the same
        // rows.
        pop3_session_login(&account, &login);
        ASSERT_TRUE(server.wait_finished(0));
        EXPECT_EQ(watch.found(0), 0) << "the password";
        EXPECT_EQ(watch.found(1), 0) << "the token";
        EXPECT_EQ(watch.found(2), 0) << "the PLAIN response";
        EXPECT_EQ(watch.found(3), 0) << "the XOAUTH2 response";
    }
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Pop3Session, LoginTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The scripted server's one-line refusal itself: a token on the AUTH line is
// what such a server closes the connection for.
TEST_F(SessionTest, OneLineTokenIsWhatTheStrictServerRefuses) {
    // No reply is scripted after recv(): the refusal must come from the flag set below. This test
    // talks to the server over a bare connection, without a POP3 session.
    FakeScript script(S{send("+OK\r\n"), recv()});
    script.refuse_one_line_auth = true;
    server.add_connection(std::move(script));
    TCP_CONNECTION* conn = tcp_new(g_state.tcp_library, 1, 0, 5);
    ASSERT_EQ(tcp_open_connection("127.0.0.1", server.port(), conn), 0);
    char buf[512];
    // The greeting has to be read off first, or the next read would return it in place of the
    // refusal.
    ASSERT_GT(tcp_gets(conn, buf, sizeof buf), 0);
    tcp_puts(conn, ("AUTH XOAUTH2 " + xoauth2_response() + "\r\n").c_str());
    ASSERT_GT(tcp_gets(conn, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "-ERR Protocol error. Connection is closed. 10\r\n");
    EXPECT_LT(tcp_gets(conn, buf, sizeof buf), 1);
    tcp_close_connection(conn);
    ASSERT_TRUE(server.wait_finished(0));
    // The refusal is also recorded as an error. The table test expects an empty error, so a client
    // that put its token on the AUTH line would fail there.
    EXPECT_EQ(server.error(0), "one-line AUTH refused");
}

} // namespace

namespace {

// What the server listed before STLS may have been forged on the way: the
// mechanism is chosen from the list read inside TLS, and the login goes only
// inside TLS.
TEST_F(SessionTest, CapabilitiesAreReadAgainInsideStls) {
    TestPki pki(scratch.string() + "-pki");
    tcp_set_tls_trust(pki.ca_path().c_str(), nullptr);
    TestCertFiles cert = pki.valid();
    // The two lists differ on purpose. A client that kept the first one, with PLAIN alone, would
    // send AUTH PLAIN, and the check of the fourth line would show it.
    FakeScript script(S{send("+OK ready\r\n"), recv(), send(capa("PLAIN")), recv(),
                        send("+OK begin TLS\r\n"), start_tls(), recv(),
                        send(capa("PLAIN CRAM-MD5")), recv(), send("+ PDEyMzRAaG9zdD4=\r\n"),
                        recv(), send("+OK\r\n")} +
                      empty_mailbox());
    script.cert_path = cert.cert_path;
    script.key_path = cert.key_path;
    server.add_connection(std::move(script));
    account.connection_type = ACCOUNT_TLS_STLS;
    MailboxLogin login;
    ASSERT_TRUE(parse_login_method("auto", login));
    EXPECT_EQ(pop3_session_login(&account, &login), 0);
    ASSERT_TRUE(server.wait_finished(0));
    // The trust setting belongs to no single connection, so it is put back for the tests that
    // follow.
    tcp_set_tls_trust(nullptr, nullptr);
    std::vector<ClientLine> got = server.transcript(0);
    // Seven lines: CAPA, STLS, CAPA, AUTH, the CRAM-MD5 answer, STAT and QUIT.
    ASSERT_EQ(got.size(), 7u) << ::testing::PrintToString(server.lines(0));
    EXPECT_EQ(got[0].text, "CAPA");
    EXPECT_EQ(got[1].text, "STLS");
    EXPECT_EQ(got[2].text, "CAPA");
    EXPECT_EQ(got[3].text, "AUTH CRAM-MD5");
    // Starts at 2 because CAPA and STLS come before the handshake and go out in the clear.
    for (std::size_t i = 2; i < got.size(); ++i)
        EXPECT_TRUE(got[i].tls) << got[i].text;
}

} // namespace

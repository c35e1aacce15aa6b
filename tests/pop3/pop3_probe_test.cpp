// The mailbox probe of a check: it logs in and asks STAT, and whatever the
// server answers it never lists, fetches or deletes; each failure names its
// step and carries the server's text.
#include "pop3/pop3_probe.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

// One row: the script the fake server plays and the outcome it must lead to. Rows that fail leave
// messages and octets at 0, so they also check that a failed probe reports no counts.
struct ProbeCase {
    const char* name;
    S script;
    V lines; // what the client must have sent, exactly
    Pop3ProbeResult::Stage failed;
    std::string problem; // contained in the result's text ("" when ok)
    int messages = 0;
    int64_t octets = 0;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class Pop3Probe : public SessionTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Pop3Probe, StopsAtStatAndNamesWhatFailed) {
    const ProbeCase& c = GetParam();
    // The steps run in order: recv() takes one command from the client, send() answers it.
    server.add_connection(FakeScript(c.script));
    Pop3ProbeResult r = pop3_probe(account, g_state.tcp_library);
    // The script has to end before the transcript is compared, or commands could still be on their
    // way.
    EXPECT_TRUE(server.wait_finished(0));
    EXPECT_EQ(server.lines(0), c.lines);
    EXPECT_EQ(r.failed, c.failed) << r.problem;
    // An empty text needs its own check: find("") succeeds at position 0 of any string, so a
    // successful probe that still reported a problem would pass.
    if (c.problem.empty())
        EXPECT_EQ(r.problem, "");
    else
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.octets, c.octets);
    EXPECT_EQ(r.problem.find(kPassword), std::string::npos) << "the password in a result";
    EXPECT_TRUE(spool_names().empty());
    EXPECT_TRUE(console_texts().empty()) << "a probe writes nothing to the console";
    // The connection object must be released on every way out, also when the probe gives up at the
    // greeting.
    EXPECT_EQ(tcp_count_instances(), 0);
}

// USER and PASS as the fixture's account sends them; rows that get further append their own
// commands.
const V kLogin = login_lines();

// In the first row "+OK 3 4711" must come back as 3 messages and 4711 octets. Only the two
// successful rows expect QUIT; after a failure the transcript ends with the command that failed. A
// positive STAT reply without numbers counts as a failure, not as an empty mailbox.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3Probe,
    ::testing::Values(
        ProbeCase{"WaitingMailIsCountedNotFetched",
                  login_ok() + S{recv(), send("+OK 3 4711\r\n"), recv(), send("+OK bye\r\n")},
                  kLogin + V{"STAT", "QUIT"}, Pop3ProbeResult::OK, "", 3, 4711},
        ProbeCase{"EmptyMailbox",
                  login_ok() + S{recv(), send("+OK 0 0\r\n"), recv(), send("+OK bye\r\n")},
                  kLogin + V{"STAT", "QUIT"}, Pop3ProbeResult::OK, "", 0, 0},
        ProbeCase{"GreetingRefused", S{send("-ERR too busy\r\n")}, V{}, Pop3ProbeResult::GREETING,
                  "the greeting refused: -ERR too busy"},
        ProbeCase{"UserRefused", S{send("+OK hi\r\n"), recv(), send("-ERR no such user\r\n")},
                  V{"USER bob"}, Pop3ProbeResult::USER, "USER refused: -ERR no such user"},
        ProbeCase{"PasswordRefused",
                  S{send("+OK hi\r\n"), recv(), send("+OK\r\n"), recv(),
                    send("-ERR [AUTH] Authentication failed.\r\n")},
                  kLogin, Pop3ProbeResult::PASS,
                  "PASS refused: -ERR [AUTH] Authentication failed."},
        ProbeCase{"ServerGoneAfterPass",
                  S{send("+OK hi\r\n"), recv(), send("+OK\r\n"), recv(), hang_up()}, kLogin,
                  Pop3ProbeResult::PASS, "no reply to PASS"},
        ProbeCase{"StatWithoutCount", login_ok() + S{recv(), send("+OK mailbox ready\r\n")},
                  kLogin + V{"STAT"}, Pop3ProbeResult::STAT,
                  "STAT gave no message count: +OK mailbox ready"},
        ProbeCase{"StatRefused", login_ok() + S{recv(), send("-ERR locked\r\n")},
                  kLogin + V{"STAT"}, Pop3ProbeResult::STAT, "STAT refused: -ERR locked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ProbeOfAClosedPortIsAConnectFailure) {
    int closed_port;
    {
        // Binding a server and destroying it at the end of this block yields a port number that
        // nothing listens on any more, so the connection is refused.
        FakePop3Server gone;
        closed_port = gone.port();
    }
    account.port = closed_port;
    Pop3ProbeResult r = pop3_probe(account, g_state.tcp_library);
    EXPECT_EQ(r.failed, Pop3ProbeResult::CONNECT);
    EXPECT_EQ(r.problem, "connection to 127.0.0.1:" + std::to_string(closed_port) +
                             " failed: " + tcp_error_text(TCP_ERR_CONNECT));
}

TEST_F(SessionTest, ProbeNeverSendsTheLoginInTheClearWhenStlsIsRefused) {
    account.connection_type = ACCOUNT_TLS_STLS;
    server.add_connection(FakeScript(S{send("+OK hi\r\n"), recv(), send("-ERR no TLS\r\n")}));
    Pop3ProbeResult r = pop3_probe(account, g_state.tcp_library);
    EXPECT_TRUE(server.wait_finished(0));
    // The exact match is the point of the test: a probe that fell back to plain text after the
    // refusal would show USER here.
    EXPECT_EQ(server.lines(0), V{"STLS"});
    EXPECT_EQ(r.failed, Pop3ProbeResult::STLS);
    EXPECT_EQ(r.problem, "STLS refused: -ERR no TLS");
}

} // namespace

// Sessions with a server that lists PIPELINING: RETR commands go out ahead,
// each DELE only after its message's spool file is complete, and every failure
// ends with the result, last_error, files, counters and console of lock-step,
// the replies still owed read before QUIT.  Without PIPELINING in the CAPA
// reply, or with CAPA refused or the setting off, the session stays lock-step.
#include "config/login_method.h"
#include "platform/sasl/sasl.h"
#include "tests/pop3/pop3_fixture.h"
#include <functional>

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

const std::string kRetr1 = retr_reply({"Subject: one", "", "first body"});
const std::string kFile1 = "Subject: one\n\nfirst body\n";
const std::string kRetr2 = retr_reply({"Subject: two", "", "second body"});
const std::string kFile2 = "Subject: two\n\nsecond body\n";
const std::string kPipelines = "+OK capabilities\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n";

// Up to the CAPA reply after a LIST of two messages.
S capa_after_listed_two(const std::string& capa_reply) {
    return login_ok() + S{recv(), send("+OK 2 200\r\n"),
                          recv(), send("+OK 2 messages\r\n1 100\r\n2 100\r\n.\r\n"),
                          recv(), send(capa_reply)};
}
const V kListed = login_lines() + V{"STAT", "LIST", "CAPA"};

struct PipelineCase {
    const char* name;
    S script;
    V transcript;
    int result;
    int last_error;
    V files;
    std::map<std::string, int> counters;
    V console;
    int pipelining = 1; // the setting
    int timeout = 5;
};

std::ostream& operator<<(std::ostream& os, const PipelineCase& c) {
    return os << c.name;
}

const std::map<std::string, int> kOne = {{label("retrievals"), 1}};
const std::map<std::string, int> kTwo = {{label("retrievals"), 2}};

std::vector<PipelineCase> rows() {
    const S both_sent = capa_after_listed_two(kPipelines) + S{recv(2)};
    const V lock_step = V{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"};
    const S lock_step_script = {recv(), send(kRetr1),       recv(), send("+OK\r\n"),
                                recv(), send(kRetr2),       recv(), send("+OK\r\n"),
                                recv(), send("+OK bye\r\n")};
    return {
        {"AllRetrieved",
         both_sent + S{send(kRetr1 + kRetr2), recv(), recv(), send("+OK\r\n+OK\r\n"), recv(),
                       send("+OK bye\r\n")},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "DELE 2", "QUIT"},
         2,
         0,
         {kFile1, kFile2},
         kTwo,
         {}},
        {"NotListedStaysLockStep",
         capa_after_listed_two("+OK\r\nUSER\r\nUIDL\r\nPIPELININGX\r\n.\r\n") + lock_step_script,
         kListed + lock_step,
         2,
         0,
         {kFile1, kFile2},
         kTwo,
         {}},
        {"CapaRefusedStaysLockStep",
         capa_after_listed_two("-ERR unknown command\r\n") + lock_step_script,
         kListed + lock_step,
         2,
         0,
         {kFile1, kFile2},
         kTwo,
         {}},
        {"SettingOffStaysLockStep",
         login_ok() +
             S{recv(), send("+OK 2 200\r\n"), recv(),
               send("+OK 2 messages\r\n1 100\r\n2 100\r\n.\r\n")} +
             lock_step_script,
         login_lines() + V{"STAT", "LIST"} + lock_step,
         2,
         0,
         {kFile1, kFile2},
         kTwo,
         {},
         0},
        {"CapaFailed",
         capa_after_listed_two("") + S{hang_up()},
         kListed,
         -1,
         TCP_ERR_CLOSED,
         {},
         {{label("retrievals"), 0}},
         {"TCP/IP communication error."}},
        {"SecondRetrRefused",
         both_sent + S{send(kRetr1 + "-ERR gone\r\n"), recv(), send("+OK\r\n"), recv(),
                       send("+OK bye\r\n")},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "QUIT"},
         -1,
         135,
         {kFile1},
         kOne,
         {"The server refused RETR 2: -ERR gone"}},
        {"FirstRetrRefusedSecondDropped",
         both_sent + S{send("-ERR gone\r\n" + kRetr2), recv(), send("+OK bye\r\n")},
         kListed + V{"RETR 1", "RETR 2", "QUIT"},
         -1,
         135,
         {},
         {{label("retrievals"), 0}},
         {"The server refused RETR 1: -ERR gone"}},
        {"DeleRefused",
         both_sent + S{send(kRetr1 + kRetr2), recv(), recv(), send("-ERR cannot\r\n+OK\r\n"),
                       recv(), send("+OK\r\n")},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "DELE 2", "QUIT"},
         -1,
         136,
         {kFile1, kFile2},
         kTwo,
         {"The server refused DELE 1: -ERR cannot"}},
        {"DeleFailed",
         both_sent + S{send(kRetr1 + kRetr2), recv(), recv(), hang_up()},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "DELE 2"},
         -1,
         TCP_ERR_CLOSED,
         {kFile1, kFile2},
         kTwo,
         {"TCP/IP communication error: the peer closed the connection."}},
        {"MessageTextBrokeOff",
         both_sent + S{send(kRetr1 + "+OK\r\nSubject: two\r\n\r\nhalf of it"), go_silent()},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "QUIT"},
         -1,
         135,
         {kFile1},
         kOne,
         {"TCP/IP communication error: the peer did not answer in time."},
         1,
         1},
        {"QuitRefused",
         both_sent + S{send(kRetr1 + kRetr2), recv(), recv(), send("+OK\r\n+OK\r\n"), recv(),
                       send("-ERR update failed\r\n")},
         kListed + V{"RETR 1", "RETR 2", "DELE 1", "DELE 2", "QUIT"},
         -1,
         137,
         {kFile1, kFile2},
         kTwo,
         {"The server refused QUIT: -ERR update failed"}},
    };
}

class Pipelined : public SessionTest, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(Pipelined, EndsAsInLockStep) {
    const PipelineCase& c = GetParam();
    g_state.pipelining = static_cast<uint8_t>(c.pipelining);
    server.add_connection(FakeScript{c.script});
    account.timeout = c.timeout;
    EXPECT_EQ(run_session(), c.result);
    EXPECT_EQ(last_error, c.last_error);
    EXPECT_EQ(server.lines(0), c.transcript);
    EXPECT_EQ(spool_contents(), c.files);
    EXPECT_EQ(host.counters, c.counters);
    EXPECT_EQ(console_texts(), c.console);
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, Pipelined, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A login that read CAPA already knows whether the server pipelines: when
// that list names PIPELINING, no second CAPA goes out; when it does not, the
// server is asked again after LIST (it may tell more once the user is known).
struct LoginCapaCase {
    const char* name;
    std::string capa;
    std::string later_capa; // the reply to a second CAPA; empty: none expected
    V after_list;           // the commands after LIST, up to the RETRs
};

std::ostream& operator<<(std::ostream& os, const LoginCapaCase& c) {
    return os << c.name;
}

class PipelinedAfterLogin : public SessionTest,
                            public ::testing::WithParamInterface<LoginCapaCase> {};

TEST_P(PipelinedAfterLogin, AsksForCapabilitiesOnlyWhenNotYetKnown) {
    const LoginCapaCase& c = GetParam();
    g_state.pipelining = 1;
    std::string plain = qsasl::base64_encode(std::string("\0bob\0", 5) + account.password);
    S script = {send("+OK ready\r\n"),
                recv(),
                send(c.capa),
                recv(),
                send("+OK in\r\n"),
                recv(),
                send("+OK 2 200\r\n"),
                recv(),
                send("+OK 2 messages\r\n1 100\r\n2 100\r\n.\r\n")};
    if (!c.later_capa.empty())
        script = script + S{recv(), send(c.later_capa)};
    script = script + S{recv(2), send(kRetr1 + kRetr2), recv(), recv(), send("+OK\r\n+OK\r\n"),
                        recv(),  send("+OK bye\r\n")};
    server.add_connection(FakeScript{script});
    MailboxLogin login;
    ASSERT_TRUE(parse_login_method("PLAIN", login));
    EXPECT_EQ(pop3_session_login(&account, &login), 2);
    V want = V{"CAPA", "AUTH PLAIN " + plain, "STAT", "LIST"} + c.after_list +
             V{"RETR 1", "RETR 2", "DELE 1", "DELE 2", "QUIT"};
    EXPECT_EQ(server.lines(0), want);
    EXPECT_EQ(spool_contents(), (V{kFile1, kFile2}));
}

INSTANTIATE_TEST_SUITE_P(
    Pop3Session, PipelinedAfterLogin,
    ::testing::Values(
        LoginCapaCase{"ListedAtLogin", "+OK\r\nSASL PLAIN\r\nPIPELINING\r\n.\r\n", "", {}},
        LoginCapaCase{"ListedOnlyAfterLogin", "+OK\r\nSASL PLAIN\r\n.\r\n", kPipelines, {"CAPA"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A mailbox of kCount messages of 10 bytes, listed as PIPELINING, up to the
// first window of RETRs.
constexpr int kCount = 40;
constexpr int kWindow = 32;

S forty_listed_window_asked() {
    std::string list = "+OK\r\n";
    for (int i = 1; i <= kCount; i++)
        list += std::to_string(i) + " 10\r\n";
    return login_ok() + S{recv(), send("+OK 40 400\r\n"), recv(),       send(list + ".\r\n"),
                          recv(), send(kPipelines),       recv(kWindow)};
}

// More messages than the window: the first RETRs go out together, never more
// than the window ahead, and every message is stored and deleted in order.
// The commands after them wait until only half a window of sent RETRs is
// unanswered, then go out together: the DELEs of the 16 messages read by then
// with the last 8 RETRs, later the next 8 DELEs, and from then on, with fewer
// than half a window left, each DELE as soon as its message is stored.
TEST_F(SessionTest, PipelinedWindowIsBounded) {
    g_state.pipelining = 1;
    S steps = forty_listed_window_asked();
    V want = login_lines() + V{"STAT", "LIST", "CAPA"};
    for (int i = 1; i <= kWindow; i++)
        want.push_back("RETR " + std::to_string(i));
    auto sent_after = [](int reply) { return reply == 16 || reply >= 24; };
    int deleted = 0; // DELEs sent so far
    for (int i = 1; i <= kCount; i++) {
        steps.push_back(send(retr_reply({"n " + std::to_string(i)})));
        if (!sent_after(i))
            continue;
        size_t before = want.size();
        for (int k = deleted + 1; k <= i; k++) {
            want.push_back("DELE " + std::to_string(k));
            if (k + kWindow <= kCount)
                want.push_back("RETR " + std::to_string(k + kWindow));
        }
        deleted = i;
        steps.push_back(recv(static_cast<int>(want.size() - before)));
    }
    steps.push_back(send(std::string() + [] {
        std::string ok;
        for (int i = 0; i < kCount; i++)
            ok += "+OK\r\n";
        return ok;
    }()));
    steps.push_back(recv());
    steps.push_back(send("+OK bye\r\n"));
    want.push_back("QUIT");
    server.add_connection(FakeScript{steps});
    EXPECT_EQ(run_session(), kCount);
    EXPECT_EQ(server.lines(0), want);
    EXPECT_EQ(spool_contents().size(), static_cast<size_t>(kCount));
}

// DELEs held back for a later send still reach the server when a session
// fails before that send: their messages are stored, and a server that kept
// them would hand them over again at the next poll.  The tenth of 40 messages
// fails while 22 sent RETRs are unanswered: the nine DELEs waiting go out
// before QUIT.
struct HeldBackCase {
    const char* name;
    std::function<S(const std::string& rest)> after_ninth; // rest: the replies still owed
    int timeout;
};

void PrintTo(const HeldBackCase& c, std::ostream* os) {
    *os << c.name;
}

class PipelinedDelesHeldBackLostOnFailure : public SessionTest,
                                            public ::testing::WithParamInterface<HeldBackCase> {};

TEST_P(PipelinedDelesHeldBackLostOnFailure, GoOutBeforeQuit) {
    const HeldBackCase& c = GetParam();
    g_state.pipelining = 1;
    S steps = forty_listed_window_asked();
    for (int i = 1; i <= 9; i++)
        steps.push_back(send(retr_reply({"n " + std::to_string(i)})));
    std::string rest;
    for (int i = 11; i <= kWindow; i++)
        rest += retr_reply({"n " + std::to_string(i)});
    for (int i = 1; i <= 9; i++)
        rest += "+OK\r\n";
    server.add_connection(FakeScript{steps + c.after_ninth(rest)});
    account.timeout = c.timeout;
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(last_error, POP3_FAILED_RETR);
    V want = login_lines() + V{"STAT", "LIST", "CAPA"};
    for (int i = 1; i <= kWindow; i++)
        want.push_back("RETR " + std::to_string(i));
    for (int i = 1; i <= 9; i++)
        want.push_back("DELE " + std::to_string(i));
    want.push_back("QUIT");
    EXPECT_EQ(server.lines(0), want);
    EXPECT_EQ(spool_contents().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Pop3Session, PipelinedDelesHeldBackLostOnFailure,
    ::testing::Values(
        HeldBackCase{
            "RetrRefused",
            [](const std::string& rest) {
                return S{send("-ERR gone\r\n"), recv(9), send(rest), recv(), send("+OK bye\r\n")};
            },
            60},
        HeldBackCase{"TextBrokeOff",
                     [](const std::string&) {
                         return S{send("+OK\r\nSubject: ten\r\n\r\nhalf of it"), go_silent()};
                     },
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts asked for ahead have the same deadline as those asked for one by one:
// a server that sends a line now and then, each well within the time-out,
// cannot hold the session past what the message's size allows.
TEST_F(SessionTest, PipelinedServerThatDripsHoldsTheCycle) {
    g_state.pipelining = 1;
    S script =
        capa_after_listed_two(kPipelines) + S{recv(2), send(kRetr1 + "+OK\r\nSubject: two\r\n")};
    for (int i = 0; i < 10; i++) {
        script.push_back(pause_ms(400));
        script.push_back(send("drip " + std::to_string(i) + "\r\n"));
    }
    script.push_back(send(".\r\n"));
    script.push_back(go_silent());
    server.add_connection(FakeScript{script});
    account.timeout = 1;
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(last_error, POP3_FAILED_RETR);
    EXPECT_EQ(spool_contents(), V{kFile1}) << "the second message was taken whole";
    EXPECT_EQ(console_texts(), V{"TCP/IP communication error: the peer did not answer in time."});
}

} // namespace

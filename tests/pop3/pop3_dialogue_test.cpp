// Whole sessions against the scripted server: every way a conversation can end,
// with what was sent, the result, last_error, the spool files, the counters and
// the console lines.
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

// One conversation and everything it must leave behind. A recv() in the script stands for one line
// from the client, so it normally pairs with one entry of the transcript; the rows that go silent
// are the exception, as their last QUIT has no recv().
struct DialogueCase {
    const char* name;
    std::vector<FakeStep> script;
    std::vector<std::string> transcript; // every line the client sent
    // The number of messages retrieved, 0 for an empty mailbox, or -1 when the session failed at
    // any step, even after messages were stored.
    int result;
    // 0 after a good session, POP3_FAILED_ and the step when the server's answer was bad, or
    // TCP_ERR_CLOSED when the connection ended before an answer came.
    int last_error;
    std::vector<std::string> files;      // spool file contents, sorted
    std::map<std::string, int> counters; // every counter the host was asked for
    std::vector<std::string> console;
    int max_message_size = 0;
    // The rows whose server goes silent lower this to 1, because the session has to wait out the
    // timeout before it fails.
    int timeout = 5;
};

// GoogleTest prints a parameter with this operator; without it, a failure would show the raw bytes
// of the structure.
std::ostream& operator<<(std::ostream& os, const DialogueCase& c) {
    return os << c.name;
}

const std::vector<std::string> kLogin = login_lines();
// The reply and the file that must come of it are kept as a pair: the same lines, with "\n" as the
// line end in the file and no closing dot.
const std::string kRetr1 = retr_reply({"Subject: one", "", "first body"});
const std::string kFile1 = "Subject: one\n\nfirst body\n";
const std::string kRetr2 = retr_reply({"Subject: two", "", "second body"});
const std::string kFile2 = "Subject: two\n\nsecond body\n";

// Up to an accepted LIST of two messages.
std::vector<FakeStep> listed_two() {
    // The first recv() takes the STAT and the second the LIST. Scripts that build on this continue
    // with the client's first RETR.
    return login_ok() + std::vector<FakeStep>{recv(), send("+OK 2 200\r\n"), recv(),
                                              send("+OK 2 messages\r\n1 100\r\n2 100\r\n.\r\n")};
}
// The client's side of listed_two(), so a change to one needs the same change in the other. It
// uses kLogin, which must stay defined above it, because objects in one file are initialised in
// order of definition.
const std::vector<std::string> kListed = kLogin + std::vector<std::string>{"STAT", "LIST"};

// The rows follow the session step by step, mostly in pairs. When the server refuses a step, the
// client still says QUIT and last_error names the step. When the server hangs up instead, no QUIT
// follows and last_error is TCP_ERR_CLOSED. A text that breaks off after its +OK counts as a
// failed step: after silence the client sends QUIT, after a reset it cannot. The pause before the
// reset gives the half message time to arrive, since a reset may discard data not yet read.
std::vector<DialogueCase> failure_rows() {
    using V = std::vector<std::string>;
    using S = std::vector<FakeStep>;
    // STAT's count decides how the session goes on: 0 ends it well without a LIST, while -3,
    // 2147483647 and a number beyond 32 bits end in POP3_FAILED_TABLE, and a reply without a
    // number in POP3_FAILED_STAT. The retrievals counter appears once LIST is accepted, even with
    // the value 0. A message that breaks off leaves no spool file and is not counted, but one
    // stored in full keeps its file and its count even if DELE or QUIT then fails.
    return {
        {"GreetingRefused",
         {send("-ERR not now\r\n"), recv(), send("+OK bye\r\n")},
         {"QUIT"},
         -1,
         POP3_FAILED_GREETING,
         {},
         {},
         {}},
        {"GreetingNotRead", {hang_up()}, {}, -1, TCP_ERR_CLOSED, {}, {}, {}},
        {"UserRefused",
         {send("+OK hi\r\n"), recv(), send("-ERR no such user\r\n"), recv(), send("+OK\r\n")},
         {"USER bob", "QUIT"},
         -1,
         POP3_FAILED_USER,
         {},
         {{label("username errors"), 1}},
         {"Invalid username."}},
        {"UserFailed",
         {send("+OK hi\r\n"), recv(), hang_up()},
         {"USER bob"},
         -1,
         TCP_ERR_CLOSED,
         {},
         {{label("username errors"), 1}},
         {"Invalid username."}},
        {"PassRefused",
         {send("+OK hi\r\n"), recv(), send("+OK\r\n"), recv(), send("-ERR wrong\r\n"), recv(),
          send("+OK\r\n")},
         kLogin + V{"QUIT"},
         -1,
         POP3_FAILED_PASS,
         {},
         {{label("password errors"), 1}},
         {"Invalid password."}},
        {"PassFailed",
         {send("+OK hi\r\n"), recv(), send("+OK\r\n"), recv(), hang_up()},
         kLogin,
         -1,
         TCP_ERR_CLOSED,
         {},
         {{label("password errors"), 1}},
         {"Invalid password."}},
        {"StatRefused",
         login_ok() + S{recv(), send("-ERR locked\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_STAT,
         {},
         {},
         {"TCP/IP communication error."}},
        {"StatFailed",
         login_ok() + S{recv(), hang_up()},
         kLogin + V{"STAT"},
         -1,
         TCP_ERR_CLOSED,
         {},
         {},
         {"TCP/IP communication error."}},
        {"StatZero",
         login_ok() + S{recv(), send("+OK 0 0\r\n"), recv(), send("+OK bye\r\n")},
         kLogin + V{"STAT", "QUIT"},
         0,
         0,
         {},
         {},
         {}},
        {"StatNegative",
         login_ok() + S{recv(), send("+OK -3 0\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_TABLE,
         {},
         {},
         {"Insufficient memory."}},
        {"StatHuge",
         login_ok() + S{recv(), send("+OK 2147483647 0\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_TABLE,
         {},
         {},
         {"Insufficient memory."}},
        {"StatBeyond32Bits",
         login_ok() + S{recv(), send("+OK 99999999999999999999 0\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_TABLE,
         {},
         {},
         {"Insufficient memory."}},
        {"StatReplyTooShortForACount",
         login_ok() + S{recv(), send("+\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_STAT,
         {},
         {},
         {"TCP/IP communication error."}},
        {"StatWithoutCount",
         login_ok() + S{recv(), send("+OK mailbox ready\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "QUIT"},
         -1,
         POP3_FAILED_STAT,
         {},
         {},
         {"TCP/IP communication error."}},
        {"ListRefused",
         login_ok() +
             S{recv(), send("+OK 1 10\r\n"), recv(), send("-ERR no\r\n"), recv(), send("+OK\r\n")},
         kLogin + V{"STAT", "LIST", "QUIT"},
         -1,
         POP3_FAILED_LIST,
         {},
         {},
         {"TCP/IP communication error."}},
        {"ListFailed",
         login_ok() + S{recv(), send("+OK 1 10\r\n"), recv(), hang_up()},
         kLogin + V{"STAT", "LIST"},
         -1,
         TCP_ERR_CLOSED,
         {},
         {},
         {"TCP/IP communication error."}},
        {"ListTextBrokeOff",
         login_ok() + S{recv(), send("+OK 2 20\r\n"), recv(), send("+OK\r\n1 10\r\n"), go_silent()},
         kLogin + V{"STAT", "LIST", "QUIT"},
         -1,
         POP3_FAILED_LIST,
         {},
         {{label("retrievals"), 0}, {label("TCP read errors"), 1}},
         {"TCP/IP communication error."},
         0,
         1},
        {"RetrRefused",
         listed_two() + S{recv(), send("-ERR gone\r\n"), recv(), send("+OK\r\n")},
         kListed + V{"RETR 1", "QUIT"},
         -1,
         POP3_FAILED_RETR,
         {},
         {{label("retrievals"), 0}},
         {"File creation error."}},
        {"RetrFailed",
         listed_two() + S{recv(), hang_up()},
         kListed + V{"RETR 1"},
         -1,
         TCP_ERR_CLOSED,
         {},
         {{label("retrievals"), 0}},
         {"File creation error."}},
        {"MessageTextBrokeOff",
         listed_two() + S{recv(), send(kRetr1), recv(), send("+OK deleted\r\n"), recv(),
                          send("+OK\r\nSubject: two\r\n\r\nhalf of it"), go_silent()},
         kListed + V{"RETR 1", "DELE 1", "RETR 2", "QUIT"},
         -1,
         POP3_FAILED_RETR,
         {kFile1},
         {{label("retrievals"), 1}},
         {"TCP/IP communication error."},
         0,
         1},
        {"ResetMidMessage",
         listed_two() + S{recv(), send(kRetr1), recv(), send("+OK deleted\r\n"), recv(),
                          send("+OK\r\nSubject: two\r\n\r\nhalf"), pause_ms(100),
                          reset_connection()},
         kListed + V{"RETR 1", "DELE 1", "RETR 2"},
         -1,
         POP3_FAILED_RETR,
         {kFile1},
         {{label("retrievals"), 1}},
         {"TCP/IP communication error."}},
        {"DeleRefused",
         listed_two() +
             S{recv(), send(kRetr1), recv(), send("-ERR cannot\r\n"), recv(), send("+OK\r\n")},
         kListed + V{"RETR 1", "DELE 1", "QUIT"},
         -1,
         POP3_FAILED_DELE,
         {kFile1},
         {{label("retrievals"), 1}},
         {}},
        {"DeleFailed",
         listed_two() + S{recv(), send(kRetr1), recv(), hang_up()},
         kListed + V{"RETR 1", "DELE 1"},
         -1,
         TCP_ERR_CLOSED,
         {kFile1},
         {{label("retrievals"), 1}},
         {}},
        {"QuitRefused",
         listed_two() + S{recv(), send(kRetr1), recv(), send("+OK\r\n"), recv(), send(kRetr2),
                          recv(), send("+OK\r\n"), recv(), send("-ERR update failed\r\n")},
         kListed + V{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"},
         -1,
         POP3_FAILED_QUIT,
         {kFile1, kFile2},
         {{label("retrievals"), 2}},
         {}},
        {"QuitFailed",
         listed_two() + S{recv(), send(kRetr1), recv(), send("+OK\r\n"), recv(), send(kRetr2),
                          recv(), send("+OK\r\n"), recv(), hang_up()},
         kListed + V{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"},
         -1,
         TCP_ERR_CLOSED,
         {kFile1, kFile2},
         {{label("retrievals"), 2}},
         {}},
        {"AllRetrieved",
         listed_two() + S{recv(), send(kRetr1), recv(), send("+OK\r\n"), recv(), send(kRetr2),
                          recv(), send("+OK\r\n"), recv(), send("+OK bye\r\n")},
         kListed + V{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"},
         2,
         0,
         {kFile1, kFile2},
         {{label("retrievals"), 2}},
         {}},
    };
}

// SessionTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FailureTable : public SessionTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(FailureTable, EndsAsTheTableSays) {
    const DialogueCase& c = GetParam();
    // The script has to be in place before run_session() connects. It is the only connection,
    // hence lines(0) below.
    server.add_connection(FakeScript{c.script});
    account.timeout = c.timeout;
    account.max_message_size = c.max_message_size;
    EXPECT_EQ(run_session(), c.result);
    EXPECT_EQ(last_error, c.last_error);
    EXPECT_EQ(server.lines(0), c.transcript);
    // Both sides are in sorted order, so the test does not depend on the names of the spool files.
    EXPECT_EQ(spool_contents(), c.files);
    // The whole map is compared, so a counter that the row does not list fails the test, even one
    // with the value 0.
    EXPECT_EQ(host.counters, c.counters);
    EXPECT_EQ(console_texts(), c.console);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Pop3Session, FailureTable, ::testing::ValuesIn(failure_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

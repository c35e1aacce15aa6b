// Sessions that end before or outside a dialogue, and what a session must
// refuse or keep whatever the server says.
#include <csignal>
#include <regex>
#include <sys/resource.h>

#include "pop3/spool_file.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

class Pop3Session : public SessionTest {};

// One message listed and retrieved, the rest as given.
S one_message(const std::string& retr, const S& after) {
    return login_ok() +
           S{recv(),    send("+OK 1 100\r\n"), recv(), send("+OK\r\n1 100\r\n.\r\n"), recv(),
             send(retr)} +
           after;
}

TEST_F(Pop3Session, NoConnectionObjectLeavesEverythingAlone) {
    int library = g_state.tcp_library;
    g_state.tcp_library = 0; // tcp_new refuses a handle that was never started
    last_error = 77;
    EXPECT_EQ(pop3_session(&account), -1);
    g_state.tcp_library = library;
    EXPECT_EQ(last_error, 77);
    EXPECT_EQ(server.connections(), 0u);
    EXPECT_TRUE(console_texts().empty());
    EXPECT_TRUE(host.counters.empty());
}

TEST_F(Pop3Session, ConnectionNotOpenedNamesTheHostAndTheReason) {
    int closed_port;
    {
        FakePop3Server gone;
        closed_port = gone.port();
    }
    account.port = closed_port;
    EXPECT_EQ(pop3_session(&account), -1);
    EXPECT_EQ(last_error, TCP_ERR_CONNECT);
    EXPECT_EQ(console_texts(),
              V{"Unable to connect or secure the connection. Connection to "
                "127.0.0.1:" +
                std::to_string(closed_port) + " failed: " + tcp_error_text(TCP_ERR_CONNECT) + "."});
    EXPECT_FALSE(console_line_is_open());
    EXPECT_EQ(host.counters, (std::map<std::string, int>{{label("connect errors"), 1}}));
    EXPECT_EQ(tcp_count_instances(), 0);
}

TEST_F(Pop3Session, SpoolFileNotOpenedIsAFileErrorBeforeRetr) {
    account.port = server.port();
    std::snprintf(account.scratch_dir, sizeof account.scratch_dir, "%s/missing",
                  scratch.string().c_str());
    server.add_connection(
        FakeScript(login_ok() + S{recv(), send("+OK 1 100\r\n"), recv(),
                                  send("+OK\r\n1 100\r\n.\r\n"), recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(last_error, POP3_FAILED_SPOOL);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "LIST", "QUIT"}));
    EXPECT_EQ(console_texts(), V{"File creation error. No message can be stored in " +
                                 std::string(account.scratch_dir) +
                                 ": No such file or directory; it stays on the server."});
    EXPECT_EQ(host.counters,
              (std::map<std::string, int>{{label("retrievals"), 0}, {label("file errors"), 1}}));
}

struct LineBreakCase {
    const char* name;
    const char* username;
    const char* password;
    int last_error;
    std::string console;
    std::string counter;
};

class LoginWithLineBreak : public SessionTest,
                           public ::testing::WithParamInterface<LineBreakCase> {};

// A line break in a login value would end the command early and let the rest
// of the value go out as a command of its own.
TEST_P(LoginWithLineBreak, IsRefusedBeforeAnythingIsSent) {
    const auto& c = GetParam();
    std::snprintf(account.username, sizeof account.username, "%s", c.username);
    std::snprintf(account.password, sizeof account.password, "%s", c.password);
    server.add_connection(FakeScript(login_ok()));
    EXPECT_EQ(pop3_session(&account), -1);
    EXPECT_EQ(last_error, c.last_error);
    EXPECT_EQ(server.connections(), 0u);
    EXPECT_EQ(console_texts(), V{c.console});
    EXPECT_EQ(host.counters.size(), 1u);
    EXPECT_EQ(host.counters.begin()->second, 1);
    EXPECT_NE(host.counters.begin()->first.find(c.counter), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Pop3Session, LoginWithLineBreak,
    ::testing::Values(
        LineBreakCase{"UserCrLf", "bob\r\nDELE 1", "pw", POP3_FAILED_USER,
                      "Invalid username. The user name holds a line break and was not sent.",
                      "username errors"},
        LineBreakCase{"UserLf", "bob\nQUIT", "pw", POP3_FAILED_USER,
                      "Invalid username. The user name holds a line break and was not sent.",
                      "username errors"},
        LineBreakCase{"PasswordCr", "bob", "pw\rDELE 1", POP3_FAILED_PASS,
                      "Invalid password. The password holds a line break and was not sent.",
                      "password errors"},
        LineBreakCase{"PasswordLf", "bob", "pw\n", POP3_FAILED_PASS,
                      "Invalid password. The password holds a line break and was not sent.",
                      "password errors"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply longer than one read is taken whole, so its rest is not mistaken
// for the reply to the next command.
TEST_F(Pop3Session, OverlongRepliesAreReadWhole) {
    std::string long_text(20000, 'g');
    server.add_connection(
        FakeScript(S{send("+OK " + long_text + "\r\n"), recv(),
                     send("+OK " + long_text.substr(0, 9000) + "\r\n"), recv(), send("+OK\r\n"),
                     recv(), send("+OK 0 0\r\n"), recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), 0);
    EXPECT_EQ(last_error, 0);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "QUIT"}));
}

TEST_F(Pop3Session, EmptyPasswordIsSentAsPassAndABlank) {
    account.password[0] = 0;
    server.add_connection(
        FakeScript(login_ok() + S{recv(), send("+OK 0 0\r\n"), recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), 0);
    EXPECT_EQ(server.lines(0), (V{"USER bob", "PASS ", "STAT", "QUIT"}));
}

TEST_F(Pop3Session, LongUserAndHostAreCutInLabelsOnly) {
    std::snprintf(account.username, sizeof account.username, "averyveryverylonguser");
    // 16 characters, still the loopback address.
    std::snprintf(account.host, sizeof account.host, "127.0.0.00000001");
    server.add_connection(FakeScript(
        one_message(retr_reply({"x"}), {recv(), send("+OK\r\n"), recv(), send("+OK\r\n")})));
    EXPECT_EQ(run_session(), 1);
    EXPECT_EQ(server.lines(0), (V{"USER averyveryverylonguser", std::string("PASS ") + kPassword,
                                  "STAT", "LIST", "RETR 1", "DELE 1", "QUIT"}));
    EXPECT_EQ(host.counters,
              (std::map<std::string, int>{{"averyveryv@127.0.0.0000000: retrievals", 1}}));
}

TEST_F(Pop3Session, SpoolFilesAreNamedInTheScratchDirectory) {
    S steps = login_ok() +
              S{recv(), send("+OK 3 30\r\n"), recv(), send("+OK\r\n1 10\r\n2 10\r\n3 10\r\n.\r\n")};
    for (int k = 1; k <= 3; k++)
        steps = steps + S{recv(), send(retr_reply({std::string("m") + std::to_string(k)})), recv(),
                          send("+OK\r\n")};
    server.add_connection(FakeScript(steps + S{recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), 3);
    auto names = spool_names();
    ASSERT_EQ(names.size(), 3u);
    for (auto& n : names)
        EXPECT_TRUE(std::regex_match(n, std::regex("P[0-9A-F]{4}[0-9]\\.QDD"))) << n;
    EXPECT_EQ(spool_contents(), (V{"m1\n", "m2\n", "m3\n"}));
}

// A scratch directory given with its separator gets no second one.
TEST_F(Pop3Session, ScratchDirectoryWithTrailingSeparator) {
    std::snprintf(account.scratch_dir, sizeof account.scratch_dir, "%s/", scratch.string().c_str());
    server.add_connection(FakeScript(
        one_message(retr_reply({"x"}), {recv(), send("+OK\r\n"), recv(), send("+OK\r\n")})));
    EXPECT_EQ(run_session(), 1);
    EXPECT_EQ(spool_contents(), V{"x\n"});
}

// Restores the file-size limit and the signal it raises when the test ends.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }
    rlimit saved{};
    void (*old_handler)(int) = nullptr;
};

// A disk that fills up in the middle of a message: the file cut short is not
// kept and the message is not deleted on the server.
TEST_F(Pop3Session, SpoolFileCutShortIsRemovedAndNotDeleted) {
    std::string big(300 * 1024, 'y');
    S steps = login_ok() + S{recv(), send("+OK 2 20\r\n"),
                             recv(), send("+OK\r\n1 10\r\n2 10\r\n.\r\n"),
                             recv(), send(retr_reply({"small"})),
                             recv(), send("+OK\r\n"),
                             recv(), send(retr_reply({"a", big, "b"})),
                             recv(), send("+OK\r\n")};
    server.add_connection(FakeScript(steps));
    int result;
    {
        FileSizeLimit limit(128 * 1024);
        result = pop3_session(&account);
    }
    ASSERT_TRUE(server.wait_finished(0));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(last_error, POP3_FAILED_SPOOL);
    EXPECT_EQ(server.lines(0),
              (login_lines() + V{"STAT", "LIST", "RETR 1", "DELE 1", "RETR 2", "QUIT"}));
    EXPECT_EQ(spool_contents(), V{"small\n"});
    // Where and why, so that a full disk is seen for what it is.
    EXPECT_EQ(console_texts(),
              V{"File creation error. No message can be stored in " +
                std::string(account.scratch_dir) + ": File too large; it stays on the server."});
    EXPECT_EQ(host.counters,
              (std::map<std::string, int>{{label("retrievals"), 1}, {label("file errors"), 1}}));
}

// The server deletes at QUIT: when the spool files cannot be made durable,
// QUIT stays unsent, the messages stay on the server, and no file gets the
// final name that the delivery takes.
TEST_F(Pop3Session, NoQuitWhenTheSpoolFilesCannotBeSynced) {
    auto moved = scratch.string() + ".moved";
    S steps = one_message(
        retr_reply({"kept"}),
        {recv(), run([&] { std::filesystem::rename(scratch, moved); }), send("+OK\r\n")});
    server.add_connection(FakeScript(steps));
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(last_error, POP3_FAILED_SPOOL);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "LIST", "RETR 1", "DELE 1"}));
    std::filesystem::rename(moved, scratch);
    // The file is there, but so is the marker that says it is not settled:
    // the next run removes it before any delivery could take it.
    EXPECT_EQ(spool_names().size(), 2u);
    remove_unfinished_spool_files(scratch.string().c_str());
    EXPECT_TRUE(spool_names().empty());
    // Where and why, as for a file that could not be stored.
    EXPECT_EQ(console_texts(),
              V{"File creation error. The spool files in " + std::string(account.scratch_dir) +
                " could not be forced to disk: No such file or directory; the messages stay on "
                "the server."});
    EXPECT_EQ(host.counters,
              (std::map<std::string, int>{{label("retrievals"), 1}, {label("file errors"), 1}}));
}

struct SilenceCase {
    const char* name;
    S script;     // ends where the server falls silent
    V transcript; // what the client sent, QUIT included when it still tries one
    int files;
};

class SilentServer : public SessionTest, public ::testing::WithParamInterface<SilenceCase> {};

// A server that stops answering costs one time-out (QUIT may cost another), and
// the next session runs as usual.
TEST_P(SilentServer, TimesOutAndTheNextSessionRuns) {
    const auto& c = GetParam();
    server.add_connection(FakeScript(c.script + S{go_silent()}));
    server.add_connection(FakeScript(
        one_message(retr_reply({"next"}), {recv(), send("+OK\r\n"), recv(), send("+OK\r\n")})));
    account.timeout = 1;
    EXPECT_EQ(run_session(0), -1);
    EXPECT_EQ(server.lines(0), c.transcript);
    EXPECT_EQ(static_cast<int>(spool_contents().size()), c.files);
    EXPECT_EQ(tcp_count_instances(), 0);
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    EXPECT_EQ(run_session(1), 1);
    EXPECT_EQ(spool_contents(), V{"next\n"});
}

std::vector<SilenceCase> silence_rows() {
    const V login = login_lines();
    S listed = login_ok() + S{recv(), send("+OK 1 10\r\n"), recv(), send("+OK\r\n1 10\r\n.\r\n")};
    return {
        {"BeforeGreeting", {}, {}, 0},
        {"AfterUser", {send("+OK\r\n"), recv()}, {"USER bob"}, 0},
        {"AfterPass", {send("+OK\r\n"), recv(), send("+OK\r\n"), recv()}, login, 0},
        {"AfterStat", login_ok() + S{recv()}, login + V{"STAT"}, 0},
        {"AfterList", login_ok() + S{recv(), send("+OK 1 10\r\n"), recv()},
         login + V{"STAT", "LIST"}, 0},
        {"InListText",
         login_ok() + S{recv(), send("+OK 1 10\r\n"), recv(), send("+OK\r\n1 10\r\n")},
         login + V{"STAT", "LIST", "QUIT"}, 0},
        {"AfterRetr", listed + S{recv()}, login + V{"STAT", "LIST", "RETR 1"}, 0},
        {"InMessageText", listed + S{recv(), send("+OK\r\nSubject: x\r\n")},
         login + V{"STAT", "LIST", "RETR 1", "QUIT"}, 0},
        {"AfterDele", listed + S{recv(), send(retr_reply({"x"})), recv()},
         login + V{"STAT", "LIST", "RETR 1", "DELE 1"}, 1},
        {"AfterQuit", listed + S{recv(), send(retr_reply({"x"})), recv(), send("+OK\r\n"), recv()},
         login + V{"STAT", "LIST", "RETR 1", "DELE 1", "QUIT"}, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, SilentServer, ::testing::ValuesIn(silence_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

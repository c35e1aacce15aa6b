// The TCP library's session logs of a POP3 conversation never hold the
// password, in plain text or after STLS, accepted or refused.
#include "tests/fakes/test_certs.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using S = std::vector<FakeStep>;

// One conversation whose log is searched; connection_type 0 is a plain connection.
struct LogCase {
    const char* name;
    int connection_type;
    S script;
};

std::ostream& operator<<(std::ostream& os, const LogCase& c) {
    return os << c.name;
}

// A session-log directory for the module's tag, and trust for the test PKI.
class LogDirTest : public SessionTest {
  protected:
    // The base class goes first because both paths below are derived from scratch. The logs lie
    // beside that directory, not in it (scratch "x" gives "x-logs"), so they never mix with the
    // spool files.
    void SetUp() override {
        SessionTest::SetUp();
        logs = scratch.parent_path() / (scratch.filename().string() + "-logs");
        std::filesystem::create_directories(logs);
        tcp_set_global_logging(g_state.tcp_library, logs.string().c_str(), "QD", 1);
        pki = std::make_unique<TestPki>(scratch.string() + "-pki");
        // Lets the client accept the test certificate that the fake server presents after STLS.
        tcp_set_tls_trust(pki->ca_path().c_str(), nullptr);
    }
    // Logging and trust are settings of the library, not of one connection, so they are reset here
    // or they would carry over into later tests. Logging stops before its directory is removed.
    void TearDown() override {
        tcp_set_global_logging(g_state.tcp_library, nullptr, "QD", 0);
        tcp_set_tls_trust(nullptr, nullptr);
        std::filesystem::remove_all(logs);
        SessionTest::TearDown();
    }
    // Joins every file below the log directory, so the tests need not know how logs are named or
    // split. The iteration order is unspecified: search the result for text, but do not rely on
    // the order of files.
    std::string all_logs() {
        std::string text;
        for (auto& e : std::filesystem::recursive_directory_iterator(logs)) {
            if (!e.is_regular_file())
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }
    std::filesystem::path logs;
    std::unique_ptr<TestPki> pki;
};

class SessionLog : public LogDirTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(SessionLog, HoldsNoPassword) {
    const LogCase& c = GetParam();
    FakeScript script(c.script);
    // Every row gets a certificate, though only the one with start_tls() uses it.
    TestCertFiles cert = pki->valid();
    script.cert_path = cert.cert_path;
    script.key_path = cert.key_path;
    server.add_connection(std::move(script));
    account.connection_type = c.connection_type;
    // A distinctive password, so that a match in the log cannot be a coincidence.
    std::snprintf(account.password, sizeof account.password, "Zq9-unique-secret");
    // The result is ignored because the row with the refused password is meant to fail.
    run_session();
    std::string text = all_logs();
    // This has to come first: with an empty log both searches below would pass without proving
    // anything.
    ASSERT_NE(text.find("USER bob"), std::string::npos) << "no session log was written:\n" << text;
    EXPECT_EQ(text.find("Zq9-unique-secret"), std::string::npos) << text;
    // The shorter text also catches a password logged with only its beginning cut off or masked.
    EXPECT_EQ(text.find("unique-secret"), std::string::npos) << text;
}

// An empty mailbox takes the session from STAT straight to QUIT, so two exchanges are enough.
S stat_and_quit() {
    return {recv(), send("+OK 0 0\r\n"), recv(), send("+OK\r\n")};
}

// After a refused PASS the session still sends QUIT, hence the last exchange of that row. The STLS
// row spells out its login because the server sends no second greeting once TLS has started.
INSTANTIATE_TEST_SUITE_P(
    Pop3Session, SessionLog,
    ::testing::Values(LogCase{"Plain", 0, login_ok() + stat_and_quit()},
                      LogCase{"PasswordRefused", 0,
                              S{send("+OK\r\n"), recv(), send("+OK\r\n"), recv(),
                                send("-ERR [AUTH] bad password\r\n"), recv(), send("+OK\r\n")}},
                      LogCase{"AfterStls", ACCOUNT_TLS_STLS,
                              S{send("+OK\r\n"), recv(), send("+OK go\r\n"), start_tls(), recv(),
                                send("+OK\r\n"), recv(), send("+OK\r\n")} +
                                  stat_and_quit()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct TextLogCase {
    const char* name;
    int mode;
    bool whole; // the whole text is in the log
};

std::ostream& operator<<(std::ostream& os, const TextLogCase& c) {
    return os << c.name;
}

class SessionLogsCopyWholeMessages : public LogDirTest,
                                     public ::testing::WithParamInterface<TextLogCase> {};

// Of a message, the log holds its first lines and its size, and the body only
// when the mode asks for whole texts; the dialogue after it is logged on.
TEST_P(SessionLogsCopyWholeMessages, OnlyTheFirstLinesAndTheSize) {
    // Only the mode changes here; the logs are still read from the directory given in SetUp.
    tcp_set_global_logging(g_state.tcp_library, nullptr, "QD", GetParam().mode);
    std::vector<std::string> lines = {"Subject: logged", ""};
    for (int i = 0; i < 200; i++)
        lines.push_back("body line " + std::to_string(i) + " " + std::string(100, 'b'));
    // One very long line, to show that a line far beyond the usual length does not slip into the
    // log in pieces.
    lines.push_back(std::string(50000, 'L'));
    lines.push_back("Zq9-last-line");
    // LIST announces 100 octets for a text of over 70,000 bytes; the session must still take it
    // whole and return 1.
    server.add_connection(
        FakeScript(login_ok() + S{recv(), send("+OK 1 100\r\n"), recv(),
                                  send("+OK\r\n1 100\r\n.\r\n"), recv(), send(retr_reply(lines)),
                                  recv(), send("+OK\r\n"), recv(), send("+OK bye\r\n")}));
    EXPECT_EQ(run_session(), 1);
    const std::string text = all_logs();
    EXPECT_NE(text.find("< Subject: logged"), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("> DELE 1"), std::string::npos);
    EXPECT_NE(text.find("> QUIT"), std::string::npos);
    EXPECT_EQ(text.find("Zq9-last-line") != std::string::npos, GetParam().whole);
    EXPECT_EQ(text.find("body line 150") != std::string::npos, GetParam().whole);
    if (!GetParam().whole) {
        // The count depends on the lines built above: 2 + 200 + 2 make 204, and the logged figure
        // is one higher. Change them together.
        EXPECT_NE(text.find("* message text: 205 lines"), std::string::npos) << text;
        // The 200 body lines alone exceed 22,000 bytes and the long line adds 50,000, so a log
        // below 8,000 can hold neither.
        EXPECT_LT(text.size(), 8000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionLogsCopyWholeMessages,
                         ::testing::Values(TextLogCase{"Dialogue", 1, false},
                                           TextLogCase{"WholeTexts", TCP_LOG_WHOLE_TEXTS, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

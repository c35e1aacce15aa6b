// Sessions against a real POP3 server (a private dovecot): plain, STLS and TLS
// from the start.  Every message arrives in its spool file as the session
// stores it, and the mailbox is empty afterwards.
#include <memory>
#include <stdexcept>

#include "tests/fakes/dovecot_server.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

// What the session stores of a message: each line ended by "\n" whatever its
// line end was, a first line beginning "From " dropped.  The server ends a
// message that lacks a final line end, even an empty one, with one.
std::string stored_form(const std::string& message) {
    // The general loop would return an empty string here, but the server's own line end makes the
    // stored file one empty line.
    if (message.empty())
        return "\n";
    std::string out;
    bool first = true;
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t eol = message.find('\n', pos);
        // With no further "\n", the count is npos and substr takes the rest. That last line then
        // gets a line end like the others.
        std::string line = message.substr(pos, eol == std::string::npos ? eol : eol - pos);
        pos = eol == std::string::npos ? message.size() : eol + 1;
        // Removes a single "\r", so "body with CR LF\r\n" is stored as "body with CR LF\n".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The fifth character must be a space, so a "From:" header never matches. Only these three
        // spellings count.
        bool from = line.size() >= 5 &&
                    (line.compare(0, 5, "From ") == 0 || line.compare(0, 5, "FROM ") == 0 ||
                     line.compare(0, 5, "from ") == 0);
        if (!(first && from))
            out += line + "\n";
        first = false;
    }
    return out;
}

// The numbered lines grow until the text reaches 1 MiB, and the numbers make a lost or repeated
// piece show up in the comparison.
std::vector<std::string> sample_messages() {
    std::string big;
    for (int i = 0; big.size() < 1024 * 1024; i++)
        big += "line " + std::to_string(i) + " of a large message, with some text to fill it\n";
    // Each sample covers one hazard, among them lines that start with a dot, which POP3 doubles in
    // transit, a line of 20000 characters and an empty message. The eight bit literal is split
    // before its "e", since that letter would otherwise be read as another digit of the
    // hexadecimal escape.
    return {
        "Subject: plain\nFrom: a@example.test\n\nbody\n",
        "From sender@example.test Tue Dec 22 18:00:00 2026\nSubject: envelope\n\nFrom the "
        "start\n",
        "Subject: dots\n\n.\n..\n.hidden\nend\n",
        "Subject: crlf\r\n\r\nbody with CR LF\r\n",
        "Subject: long line\n\n" + std::string(20000, 'L') + "\n",
        "Subject: big\n\n" + big,
        "Subject: no final line end\n\nlast words",
        "Subject: eight bit\n\nGr\xc3\xbc\xc3\x9f"
        "e\n",
        "",
    };
}

// The connection type goes into the account, while tls_port picks the server's port. The two must
// agree: only direct TLS uses the TLS port.
struct ModeCase {
    const char* name;
    int connection_type;
    bool tls_port;
    int user; // index into kDovecotUsers
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) {
    return os << c.name;
}

// Each mode starts a server of its own, so no mailbox or login carries over from one to the next.
class DovecotSession : public SessionTest, public ::testing::WithParamInterface<ModeCase> {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        try {
            dovecot = std::make_unique<DovecotServer>();
        } catch (const std::exception& e) {
            // FAIL returns from SetUp at once, so the trust setting below is not reached without a
            // server.
            FAIL() << e.what();
        }
        tcp_set_tls_trust(dovecot->ca_path().c_str(), nullptr);
    }
    void TearDown() override {
        tcp_set_tls_trust(nullptr, nullptr);
        dovecot.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<DovecotServer> dovecot;
};

TEST_P(DovecotSession, EveryMessageArrivesAndTheMailboxIsEmptied) {
    const ModeCase& c = GetParam();
    const DovecotUser& user = kDovecotUsers[c.user];
    auto messages = sample_messages();
    dovecot->seed(user.name, messages);
    // Checks that the messages really are there, so that the count of 0 at the end means they were
    // removed.
    ASSERT_EQ(dovecot->message_count(user.name), messages.size());

    account =
        make_account(c.tls_port ? dovecot->tls_port() : dovecot->plain_port(), c.connection_type);
    std::snprintf(account.username, sizeof account.username, "%s", user.name);
    std::snprintf(account.password, sizeof account.password, "%s", user.password);
    EXPECT_EQ(pop3_session(&account), static_cast<int>(messages.size()));
    EXPECT_EQ(last_error, 0);
    EXPECT_TRUE(console_texts().empty());

    std::vector<std::string> expected;
    for (auto& m : messages)
        expected.push_back(stored_form(m));
    // Spool files do not reveal the order of the messages, so both lists are compared in sorted
    // order.
    std::sort(expected.begin(), expected.end());
    auto files = spool_contents();
    ASSERT_EQ(files.size(), expected.size());
    // Compares with EXPECT_TRUE and prints the sizes and the first 60 bytes, because EXPECT_EQ
    // would print the large message in full.
    for (std::size_t i = 0; i < files.size(); i++)
        EXPECT_TRUE(files[i] == expected[i])
            << "spool file of " << files[i].size() << " bytes differs from the expected "
            << expected[i].size() << ": " << files[i].substr(0, 60);
    EXPECT_EQ(dovecot->message_count(user.name), 0u);
    // Retrievals must be the only counter touched; an error counter would make the maps differ.
    EXPECT_EQ(host.counters,
              (std::map<std::string, int>{{std::string(user.name) + "@127.0.0.1: retrievals",
                                           static_cast<int>(messages.size())}}));
}

// The last number picks a different user for each mode.
INSTANTIATE_TEST_SUITE_P(Pop3Session, DovecotSession,
                         ::testing::Values(ModeCase{"Plain", 0, false, 0},
                                           ModeCase{"Stls", ACCOUNT_TLS_STLS, false, 1},
                                           ModeCase{"DirectTls", ACCOUNT_TLS_DIRECT, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong password is refused by the real server and nothing is fetched.
TEST_F(SessionTest, DovecotRefusesAWrongPassword) {
    // A local server is enough, as this test uses the plain port and needs no TLS trust.
    std::unique_ptr<DovecotServer> dovecot;
    try {
        dovecot = std::make_unique<DovecotServer>();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    dovecot->seed("alice", {"Subject: stays\n\nhere\n"});
    account = make_account(dovecot->plain_port());
    std::snprintf(account.username, sizeof account.username, "alice");
    std::snprintf(account.password, sizeof account.password, "not-the-password");
    EXPECT_EQ(pop3_session(&account), -1);
    EXPECT_EQ(last_error, POP3_FAILED_PASS);
    EXPECT_EQ(console_texts(), std::vector<std::string>{"Invalid password."});
    EXPECT_TRUE(spool_contents().empty());
    // The message that was seeded must still be there after the refused login.
    EXPECT_EQ(dovecot->message_count("alice"), 1u);
}

} // namespace

// Every login method against the private dovecot, over plain POP3, STLS and
// TLS from the start: stored SCRAM hashes, tokens the server validates
// itself, and refusals that end the session without a second try.
#include <memory>
#include <stdexcept>

#include "config/login_method.h"
#include "tests/fakes/dovecot_server.h"
#include "tests/fakes/jwt_token.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

// Left unscoped because the trace text passes a channel to std::to_string: 0 is plain, 1 is STLS
// and 2 is TLS from the start.
enum Channel { PLAIN_CHANNEL, STLS_CHANNEL, TLS_CHANNEL };
enum Secret { PASSWORD, TOKEN };

// One way to log in. The method is the text given to parse_login_method, and secret tells whether
// the account gets a password or the login an access token.
struct MethodCase {
    const char* name;
    const char* method;
    const char* user;
    Secret secret;
};

// The rows for dave use only SCRAM-SHA-256 and PLAIN, because the server can check both against a
// stored hash.
const MethodCase kMethods[] = {
    {"Pass", "pass", "alice", PASSWORD},
    {"Apop", "apop", "alice", PASSWORD},
    {"Plain", "plain", "bob", PASSWORD},
    {"Login", "login", "bob", PASSWORD},
    {"CramMd5", "cram-md5", "carol", PASSWORD},
    {"ScramSha1", "scram-sha-1", "alice", PASSWORD},
    {"ScramSha256", "scram-sha-256", "bob", PASSWORD},
    {"ScramSha256StoredHash", "scram-sha-256", "dave", PASSWORD},
    {"PlainStoredHash", "plain", "dave", PASSWORD},
    {"Auto", "auto", "carol", PASSWORD},
    {"XOAuth2", "xoauth2", "alice", TOKEN},
    {"OAuthBearer", "oauthbearer", "bob", TOKEN},
    {"OAuth2", "oauth2", "carol", TOKEN},
};

// Any name other than the first three gets carol's password, so a new user needs a branch here.
// The values must match the users the server is set up with.
const char* password_of(const std::string& user) {
    return user == "dave"    ? "dave-secret"
           : user == "alice" ? "alice-secret"
           : user == "bob"   ? "bob-secret"
                             : "carol-secret";
}

class DovecotLogin : public SessionTest {
  protected:
    // One server is shared by the whole suite. If it cannot start, the pointer stays null and the
    // reason is kept for SetUp, which reports it in each test.
    static void SetUpTestSuite() {
        try {
            dovecot = new DovecotServer();
        } catch (const std::exception& e) {
            start_error = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete dovecot;
        dovecot = nullptr;
    }
    void SetUp() override {
        // The base set-up comes first. A failed ASSERT here keeps the test body from running, so
        // the tests can use the pointer without checking it.
        SessionTest::SetUp();
        ASSERT_NE(dovecot, nullptr) << start_error;
        // The session must trust this server's own CA for the STLS and TLS channels to connect.
        tcp_set_tls_trust(dovecot->ca_path().c_str(), nullptr);
    }
    // The trust setting lies outside the account, so it is put back here, or later tests would
    // inherit it.
    void TearDown() override {
        tcp_set_tls_trust(nullptr, nullptr);
        SessionTest::TearDown();
    }

    // Points the account at whichever server the static pointer names now. STLS uses the plain
    // port, since that connection turns to TLS only after it is open; direct TLS has a port of its
    // own.
    void aim(const char* user, Channel channel, const char* password) {
        account = make_account(channel == TLS_CHANNEL ? dovecot->tls_port() : dovecot->plain_port(),
                               channel == STLS_CHANNEL  ? ACCOUNT_TLS_STLS
                               : channel == TLS_CHANNEL ? ACCOUNT_TLS_DIRECT
                                                        : 0);
        std::snprintf(account.username, sizeof account.username, "%s", user);
        std::snprintf(account.password, sizeof account.password, "%s", password);
    }
    // The lifetime is in seconds from now, so -60 gives a token that expired a minute ago. It is
    // signed with the key of the current server, so dovecot must be set before the call.
    std::string token(const std::string& user, std::int64_t lifetime = 600) {
        JwtClaims claims;
        claims.sub = user;
        claims.exp = unix_now() + lifetime;
        return make_jwt(dovecot_token_key(dovecot->dir()), claims);
    }

    static DovecotServer* dovecot;
    static std::string start_error;
};

DovecotServer* DovecotLogin::dovecot = nullptr;
std::string DovecotLogin::start_error;

TEST_F(DovecotLogin, EveryMethodOverEveryChannelFetchesTheMailbox) {
    // Three channels with thirteen methods make 39 sessions against the same server.
    for (Channel channel : {PLAIN_CHANNEL, STLS_CHANNEL, TLS_CHANNEL}) {
        for (const MethodCase& m : kMethods) {
            SCOPED_TRACE(std::string(m.name) + " channel " + std::to_string(channel));
            // Seeded in each round, because a successful session empties the mailbox.
            dovecot->seed(m.user, {"Subject: for " + std::string(m.user) + "\n\nbody\n"});
            // A new object in each round, so no access token is carried over to a password method.
            MailboxLogin login;
            ASSERT_TRUE(parse_login_method(m.method, login));
            if (m.secret == TOKEN) {
                // The password is left empty, so only the token can open the mailbox.
                aim(m.user, channel, "");
                login.access_token = token(m.user);
            } else {
                aim(m.user, channel, password_of(m.user));
            }
            console_reset_for_tests();
            EXPECT_EQ(pop3_session_login(&account, &login), 1);
            EXPECT_EQ(last_error, 0);
            EXPECT_EQ(console_texts(), std::vector<std::string>{});
            EXPECT_EQ(dovecot->message_count(m.user), 0u);
            // Empties the scratch directory, so that no round finds files of the one before.
            std::filesystem::remove_all(scratch);
            std::filesystem::create_directories(scratch);
        }
    }
}

// A login that must fail. The lifetime may be negative for an expired token, and console_start
// holds only the beginning of the line, as the rest is the server's own wording.
struct RefusalCase {
    const char* name;
    const char* method;
    const char* user;
    const char* password;
    std::int64_t token_lifetime; // 0: no token
    std::string console_start;
};

// Each refusal leaves the message on the server and names what was refused.
// The server slows down every login after a failed one from the same address,
// so each case has a server of its own.
TEST_F(DovecotLogin, RefusalsEndTheSessionWithoutASecondTry) {
    const RefusalCase cases[] = {
        {"WrongPasswordScram", "scram-sha-256", "alice", "wrong", 0,
         "Invalid password. The server refused the SCRAM-SHA-256 login: -ERR [AUTH]"},
        {"WrongPasswordAuto", "auto", "bob", "wrong", 0,
         "Invalid password. The server refused the SCRAM-SHA-256 login: -ERR [AUTH]"},
        // The stored hash cannot answer a CRAM-MD5 challenge; auto would have
        // taken SCRAM, a named CRAM-MD5 must not turn into PLAIN.
        {"CramMd5AgainstStoredHash", "cram-md5", "dave", "dave-secret", 0,
         "Invalid password. The server refused the CRAM-MD5 login: -ERR [AUTH]"},
        {"ExpiredToken", "oauth2", "alice", "", -60,
         "Invalid password. The server refused the access token (XOAUTH2): {\"status\":"},
        {"TokenOfAnotherUser", "oauthbearer", "carol", "", 600,
         "Invalid password. The server refused the access token (OAUTHBEARER): "},
    };
    DovecotServer* shared = dovecot;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DovecotServer> own = std::make_unique<DovecotServer>();
        // aim and token read the static pointer, so it has to name this round's server before they
        // are called. Ownership stays with own, which ends the server with the round.
        dovecot = own.get();
        tcp_set_tls_trust(dovecot->ca_path().c_str(), nullptr);
        dovecot->seed(c.user, {"Subject: stays\n\nhere\n"});
        std::size_t before = dovecot->message_count(c.user);
        MailboxLogin login;
        ASSERT_TRUE(parse_login_method(c.method, login));
        aim(c.user, STLS_CHANNEL, c.password);
        account.timeout = 30;
        // The odd case out gets a token that is valid but issued to alice, while the account logs
        // in as carol.
        if (c.token_lifetime != 0)
            login.access_token = token(
                std::string(c.name) == "TokenOfAnotherUser" ? "alice" : c.user, c.token_lifetime);
        console_reset_for_tests();
        EXPECT_EQ(pop3_session_login(&account, &login), -1);
        EXPECT_EQ(last_error, 130);
        auto console = console_texts();
        ASSERT_EQ(console.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(console[0].rfind(c.console_start, 0), 0u) << console[0];
        EXPECT_EQ(dovecot->message_count(c.user), before);
        EXPECT_TRUE(spool_contents().empty());
    }
    // The shared server is put back so that TearDownTestSuite deletes that one.
    dovecot = shared;
}

} // namespace

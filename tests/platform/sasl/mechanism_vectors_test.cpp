// The mechanisms against the published examples of their RFCs, and the ways a
// server's side of an exchange can be wrong.
#include <gtest/gtest.h>

#include "platform/sasl/sasl.h"

using namespace qsasl;

namespace {

// A failed decode is recorded against the running test but does not stop it, since a function that
// returns a value cannot use ASSERT_TRUE.
std::string decoded(std::string_view b64) {
    std::string out;
    EXPECT_TRUE(base64_decode(b64, out)) << b64;
    return out;
}

// RFC 5802 section 5 and RFC 7677 section 3.
struct ScramVector {
    const char* name;
    Mech mech;
    const char* password;
    // Handed to start_exchange in place of a random one; without it the proof and the signature
    // would differ on every run and could not be compared with the published ones.
    const char* nonce;
    const char* server_first;
    const char* client_final;
    const char* server_final;
};

const ScramVector kScram[] = {
    {"Sha1Rfc5802", Mech::SCRAM_SHA_1, "pencil", "fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"Sha256Rfc7677", Mech::SCRAM_SHA_256, "pencil", "rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

class ScramTest : public ::testing::TestWithParam<ScramVector> {};

// Walks the whole exchange: our first message, the proof made from the server's salt and rounds,
// then the server's signature. The server counts as proven only after that last step, because its
// first message shows no knowledge of the password. The final answer is empty, but respond still
// returns true.
TEST_P(ScramTest, RfcExchangeAndServerProof) {
    const ScramVector& v = GetParam();
    auto ex = start_exchange(v.mech, Login{"user", v.password, "h", 110}, v.nonce);
    std::string out;
    ASSERT_TRUE(ex->initial_response(out));
    EXPECT_EQ(out, std::string("n,,n=user,r=") + v.nonce);
    ASSERT_TRUE(ex->respond(v.server_first, out));
    EXPECT_EQ(out, v.client_final);
    EXPECT_FALSE(ex->server_proven());
    ASSERT_TRUE(ex->respond(v.server_final, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ex->server_proven());
}

// A server that does not know the password cannot make its signature; one
// that does not extend our nonce replays an old exchange.
TEST_P(ScramTest, ServerThatCannotProveItselfFails) {
    const ScramVector& v = GetParam();
    struct Bad {
        const char* what;
        std::string server_first;
        std::string server_final;
    };
    std::string first = v.server_first;
    std::string final_wrong = std::string(v.server_final);
    // Index 3 is the second character after "v=". Swapping it for another letter of the alphabet
    // keeps the text well-formed base64, so the signature itself is what is wrong.
    final_wrong[3] = final_wrong[3] == 'A' ? 'B' : 'A';
    // The first three cases start with a good server message and go wrong in the last one. The
    // others are wrong at once and have no last message. Where "abc" is added to our nonce, the
    // nonce is acceptable and just the salt or the round count is at fault.
    const Bad bad[] = {
        {"wrong signature", first, final_wrong},
        {"error instead", first, "e=invalid-proof"},
        {"no signature", first, "x=1"},
        {"nonce not ours", "r=someone-elses-nonce,s=QSXCR+Q6sek8bf92,i=4096", ""},
        {"no salt", std::string("r=") + v.nonce + "abc,i=4096", ""},
        {"zero rounds", std::string("r=") + v.nonce + "abc,s=QSXCR+Q6sek8bf92,i=0", ""},
        {"absurd rounds", std::string("r=") + v.nonce + "abc,s=QSXCR+Q6sek8bf92,i=99999999", ""},
    };
    for (const Bad& b : bad) {
        auto ex = start_exchange(v.mech, Login{"user", v.password, "h", 110}, v.nonce);
        std::string out;
        ASSERT_TRUE(ex->initial_response(out));
        // The exchange may be refused at either step; the last message is sent only if the first
        // was accepted. Whichever it is, the server must stay unproven and a reason must be given.
        bool second = ex->respond(b.server_first, out);
        if (second) {
            EXPECT_FALSE(ex->respond(b.server_final, out)) << b.what;
        }
        EXPECT_FALSE(ex->server_proven()) << b.what;
        EXPECT_FALSE(ex->failure().empty()) << b.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, ScramTest, ::testing::ValuesIn(kScram),
                         [](const auto& info) { return std::string(info.param.name); });

// A comma separates the attributes of a SCRAM message, so a bare one would end the user name
// early. The equals sign starts an escape and must be escaped too: "a=b,c" goes out as
// "a=3Db=2Cc".
TEST(ScramNames, CommaAndEqualsInTheUserAreEscaped) {
    auto ex = start_exchange(Mech::SCRAM_SHA_256, Login{"a=b,c", "pw", "h", 110}, "N");
    std::string out;
    ASSERT_TRUE(ex->initial_response(out));
    EXPECT_EQ(out, "n,,n=a=3Db=2Cc,r=N");
}

TEST(ScramNonce, DrawnFreshEachTime) {
    std::string a, b;
    ASSERT_TRUE(start_exchange(Mech::SCRAM_SHA_1, Login{"u", "p", "h", 1})->initial_response(a));
    ASSERT_TRUE(start_exchange(Mech::SCRAM_SHA_1, Login{"u", "p", "h", 1})->initial_response(b));
    EXPECT_NE(a, b);
    // The prefix is 9 characters long, so a message of more than 29 means a nonce of more than 20.
    EXPECT_GT(a.size(), std::string("n,,n=u,r=").size() + 20);
}

// RFC 2195 section 2 and RFC 1939 section 7.
TEST(ChallengeDigests, CramMd5AndApopRfcExamples) {
    auto ex = start_exchange(Mech::CRAM_MD5, Login{"tim", "tanstaaftanstaaf", "h", 110});
    std::string out;
    // In CRAM-MD5 the server speaks first, so there is nothing to send yet. The answer to its
    // challenge is the user name, a space and the keyed digest in hex; a second challenge is
    // refused.
    EXPECT_FALSE(ex->initial_response(out));
    ASSERT_TRUE(ex->respond("<1896.697170952@postoffice.reston.mci.net>", out));
    EXPECT_EQ(out, "tim b913a602c7eda7a495b4e6e7334d3890");
    EXPECT_FALSE(ex->respond("again", out));
    EXPECT_EQ(apop_digest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

// One row of the table below: what start_exchange is given, and the messages that must come out,
// in order.
struct FixedCase {
    const char* name;
    Mech mech;
    Login login;
    std::string initial; // empty: the mechanism has no initial response
    std::vector<std::pair<std::string, std::string>> steps; // challenge, response
};

TEST(FixedMessages, EachMechanismSendsWhatItsDefinitionSays) {
    // PLAIN puts a zero byte before the user name and before the password, so those strings are
    // built with an explicit length; from a plain literal they would end at the first zero.
    // "\0tim\0pw" is 1 + 3 + 1 + 2 = 7 bytes.
    const FixedCase cases[] = {
        {"PlainRfc4616",
         Mech::PLAIN,
         {"tim", "tanstaaftanstaaf", "h", 110},
         std::string("\0tim\0tanstaaftanstaaf", 21),
         {}},
        {"PlainTwoStep",
         Mech::PLAIN,
         {"tim", "pw", "h", 110},
         std::string("\0tim\0pw", 7),
         {{"", std::string("\0tim\0pw", 7)}}},
        {"Login",
         Mech::LOGIN,
         {"tim", "pw", "h", 110},
         "",
         {{"Username:", "tim"}, {"Password:", "pw"}}},
        {"XOAuth2",
         Mech::XOAUTH2,
         {"someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg", "h", 1},
         decoded("dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNS"
                 "bGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ=="),
         {{"{\"status\":\"401\"}", ""}}},
        {"OAuthBearerRfc7628",
         Mech::OAUTHBEARER,
         {"user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==", "server.example.com",
          143},
         "n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
         "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01",
         {{"{\"status\":\"invalid_token\"}", "\x01"}}},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto ex = start_exchange(c.mech, c.login);
        std::string out;
        // Must return false just for the mechanisms that wait for the server, here LOGIN.
        EXPECT_EQ(ex->initial_response(out), !c.initial.empty());
        if (!c.initial.empty()) {
            EXPECT_EQ(out, c.initial);
        }
        // PLAIN gives its message again on an empty challenge, for servers that take it in two
        // steps. The token mechanisms must still answer an error challenge, XOAUTH2 with an empty
        // line and OAUTHBEARER with a single \x01, so respond returns true there although the
        // login was refused.
        for (auto& [challenge, response] : c.steps) {
            ASSERT_TRUE(ex->respond(challenge, out)) << challenge;
            EXPECT_EQ(out, response);
        }
        EXPECT_FALSE(ex->respond("one more", out)) << "a challenge past the mechanism's end";
    }
}

// A refused token: the server's error is kept for the console.
TEST(FixedMessages, TokenErrorIsKept) {
    // initial_response is left out on purpose: the message then has to come as the answer to the
    // first, empty challenge, and the next challenge is read as the server's error.
    auto ex = start_exchange(Mech::OAUTHBEARER, Login{"u", "t", "h", 110});
    std::string out;
    ASSERT_TRUE(ex->respond("", out)); // two-step: the message on the empty challenge
    EXPECT_NE(out.find("auth=Bearer t"), std::string::npos);
    ASSERT_TRUE(ex->respond("{\"status\":\"invalid_token\"}", out));
    EXPECT_EQ(ex->failure(), "{\"status\":\"invalid_token\"}");
}

TEST(MechNames, CaseInsensitiveAndUnknownRefused) {
    Mech m{};
    ASSERT_TRUE(parse_mech("scram-sha-256", m));
    EXPECT_EQ(m, Mech::SCRAM_SHA_256);
    EXPECT_STREQ(mech_name(m), "SCRAM-SHA-256");
    // The whole name must match: a known name with a suffix is a different mechanism, not a
    // variant to fall back from.
    EXPECT_FALSE(parse_mech("SCRAM-SHA-256-PLUS", m));
    EXPECT_FALSE(parse_mech("", m));
    EXPECT_TRUE(carries_token(Mech::XOAUTH2));
    EXPECT_FALSE(carries_token(Mech::PLAIN));
}

} // namespace

// The login file: what goes in comes back, mailboxes are told apart by host,
// port and user, the file is owner-only and replaced whole, and a file that is
// not ours is refused rather than read as "no logins".
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/login_file.h"
#include "config/login_method.h"
#include "config/secret_json.h"
#include "tests/config/account_test_support.h"

namespace {

// Drives login storage from the outside: changes go in through update_login_file, whose callback
// edits the LoginFile it is handed and returns whether to save, and load_login_file then reads the
// result from disk. The file tests start with a TempBaseDir, so QUORBIND.LGN is written in a
// directory of their own. Most records come from sample, which puts the user name into both tokens
// so that mixed-up records show. Separate tests cover two layers underneath, the login method
// names and the JSON reader.
TEST(LoginMethodNames, EveryNameReadsAndPrintsBack) {
    const struct {
        const char* text;
        LoginMethod method;
        // The name comes back in lower case, so AUTO prints as auto. Where several names share one
        // method, as cram-md5 and plain share MECH, the login must keep the name as well as the
        // method.
        const char* printed;
    } cases[] = {
        {"pass", LoginMethod::PASS, "pass"},
        {"AUTO", LoginMethod::AUTO, "auto"},
        {"apop", LoginMethod::APOP, "apop"},
        {"Scram-Sha-256", LoginMethod::MECH, "scram-sha-256"},
        {"cram-md5", LoginMethod::MECH, "cram-md5"},
        {"plain", LoginMethod::MECH, "plain"},
        {"oauth2", LoginMethod::OAUTH2, "oauth2"},
        {"xoauth2", LoginMethod::OAUTH2, "xoauth2"},
        {"OAUTHBEARER", LoginMethod::OAUTH2, "oauthbearer"},
    };
    for (const auto& c : cases) {
        MailboxLogin login;
        ASSERT_TRUE(parse_login_method(c.text, login)) << c.text;
        EXPECT_EQ(login.method, c.method) << c.text;
        EXPECT_EQ(login_method_name(login), c.printed);
    }
    MailboxLogin kept;
    kept.method = LoginMethod::AUTO;
    // Near misses count as unknown: the blank in "pass " is not trimmed, and the -plus name is not
    // taken for scram-sha-256.
    for (const char* bad : {"", "scram-sha-256-plus", "gssapi", "pass "}) {
        EXPECT_FALSE(parse_login_method(bad, kept)) << bad;
        EXPECT_EQ(kept.method, LoginMethod::AUTO) << "a refused name changed the method";
    }
}

LoginRecord sample(const std::string& host, int port, const std::string& user) {
    LoginRecord r;
    r.host = host;
    r.port = port;
    r.user = user;
    // The result is not checked because the test above already shows that oauth2 is accepted.
    parse_login_method("oauth2", r.login);
    r.login.access_token = "at-" + user;
    r.refresh_token = "rt-" + user;
    r.expires_at = 1800000000;
    r.provider.name = "custom";
    r.provider.flow = "device";
    // The quotes must be escaped inside a JSON string and come back bare, which a plain copy into
    // the file would not survive.
    r.provider.token_endpoint = "https://signin.example/token?tenant=a&x=\"q\"";
    r.provider.client_id = "id";
    r.provider.client_secret = "cs";
    r.provider.scopes = "a b";
    return r;
}

TEST(LoginFile, RoundTripKeyedByHostPortAndUser) {
    TempBaseDir base;
    // The first two records differ only in port, and bob differs from ann by user, so a lookup
    // that left out either part of the key could return the wrong record.
    ASSERT_TRUE(update_login_file([](LoginFile& f) {
        f.records.push_back(sample("pop.example", 995, "ann"));
        f.records.push_back(sample("pop.example", 110, "ann"));
        f.records.push_back(sample("POP.example", 995, "bob"));
        return true;
    }));
    LoginFile f;
    std::string why;
    ASSERT_TRUE(load_login_file(f, &why)) << why;
    ASSERT_EQ(f.records.size(), 3u);
    LoginRecord* r = f.find("pop.EXAMPLE", 995, "ann");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->login.access_token, "at-ann");
    EXPECT_EQ(r->refresh_token, "rt-ann");
    EXPECT_EQ(r->expires_at, 1800000000);
    EXPECT_EQ(r->provider.token_endpoint, "https://signin.example/token?tenant=a&x=\"q\"");
    EXPECT_EQ(r->provider.client_secret, "cs");
    EXPECT_EQ(r->login.method, LoginMethod::OAUTH2);
    EXPECT_NE(f.find("pop.example", 0, "ann"), nullptr) << "port 0 is 110";
    // Comparing addresses shows that port 0 picked the record on 110 and did not simply match the
    // first ann, who is on 995.
    EXPECT_NE(f.find("pop.example", 0, "ann"), r);
    EXPECT_EQ(f.find("pop.example", 995, "Ann"), nullptr) << "user names are exact";
    // Host and user fit here, but no record has port 143, so there is no fallback to another port.
    EXPECT_EQ(f.find("pop.example", 143, "ann"), nullptr);

    struct stat st {};
    ASSERT_EQ(::stat(base.path("QUORBIND.LGN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(base.path("QL_TEMP.$$$")));
}

// Returning false from the callback drops its edit, here the clearing of all records. The update
// still returns true, because declining to save is not a failure.
TEST(LoginFile, ChangeThatDeclinesLeavesTheFileAlone) {
    TempBaseDir base;
    ASSERT_TRUE(update_login_file([](LoginFile& f) {
        f.records.push_back(sample("h", 110, "u"));
        return true;
    }));
    std::string before = base.read("QUORBIND.LGN");
    ASSERT_TRUE(update_login_file([](LoginFile& f) {
        f.records.clear();
        return false;
    }));
    EXPECT_EQ(base.read("QUORBIND.LGN"), before);
}

// No file at all loads successfully as an empty list, while a file that is present but unusable
// fails with a reason. Treating the second like the first would let the next save replace real
// logins with an empty list.
TEST(LoginFile, MissingIsEmptyButForeignOrDamagedIsRefused) {
    TempBaseDir base;
    LoginFile f;
    EXPECT_TRUE(load_login_file(f));
    EXPECT_TRUE(f.records.empty());
    const char* bad[] = {
        "not json",
        "{\"format\":2,\"mailboxes\":[]}",
        "{\"format\":1}",
        "{\"format\":1,\"mailboxes\":[{\"host\":\"h\",\"user\":\"u\",\"method\":\"kerberos\"}]}",
        "{\"format\":1,\"mailboxes\":[{\"host\":\"h\",\"method\":\"pass\"}]}",
        // A line break in a token would end the AUTH response early.
        R"({"format":1,"mailboxes":[{"host":"h","user":"u","method":"oauth2","access_token":"a\r\nDELE 1"}]})",
    };
    for (const char* text : bad) {
        base.write("QUORBIND.LGN", text);
        std::string why;
        EXPECT_FALSE(load_login_file(f, &why)) << text;
        EXPECT_FALSE(why.empty());
        // Nor is it overwritten by a change made on top of it.
        EXPECT_FALSE(update_login_file([](LoginFile&) { return true; }));
        // The comparison is of the whole text, so even a rewrite with equivalent content would
        // fail.
        EXPECT_EQ(base.read("QUORBIND.LGN"), text);
    }
}

// Two programs rewrite the file at once (the worker saving a renewed token
// while the accounts tool adds a mailbox): the second waits for the first and
// changes the file the first left, so neither's mailbox is lost.
TEST(LoginFile, WritersInTwoProcessesTakeTurnsAndLoseNothing) {
    TempBaseDir base;
    // The pipe is made before the fork so that both processes hold it. One byte through it tells
    // the parent that the child is inside its callback.
    int inside[2];
    ASSERT_EQ(::pipe(inside), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = update_login_file([&](LoginFile& f) {
            f.records.push_back(sample("pop.example", 110, "first"));
            char c = 'x';
            (void)!::write(inside[1], &c, 1);
            // Half a second inside the callback gives the parent time to start its own update and
            // run into the child's. Without waiting, the parent would load a file that lacks
            // "first", and the later save would drop the other's record.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        });
        ::_exit(ok ? 0 : 1);
    }
    char c;
    ASSERT_EQ(::read(inside[0], &c, 1), 1) << "the first writer is inside its change";
    std::string why;
    EXPECT_TRUE(update_login_file(
        [](LoginFile& f) {
            f.records.push_back(sample("pop.example", 110, "second"));
            return true;
        },
        &why))
        << why;
    // The child's result reaches the parent only as an exit status, where 0 means that its update
    // succeeded.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(inside[0]);
    ::close(inside[1]);
    LoginFile f;
    ASSERT_TRUE(load_login_file(f, &why)) << why;
    EXPECT_NE(f.find("pop.example", 110, "first"), nullptr);
    EXPECT_NE(f.find("pop.example", 110, "second"), nullptr);
}

} // namespace

namespace {

TEST(SecretJsonReader, ReadsWhatTheFilesHoldAndRefusesTheRest) {
    const struct {
        const char* text;
        bool ok;
        const char* dumped; // as the library writes it back
    } cases[] = {
        {"{\"a\":[1,-2,true,false,null],\"b\":{}}", true,
         "{\"a\":[1,-2,true,false,null],\"b\":{}}"},
        {" \n{ \"s\" : \"x\\\"y\\\\z\\/\\n\\t\\u00e9\\ud83d\\ude00\" } \r\n", true,
         "{\"s\":\"x\\\"y\\\\z/\\n\\t\xc3\xa9\xf0\x9f\x98\x80\"}"},
        {"[]", true, "[]"},
        {"{\"a\":1} x", false, ""},
        {"{\"a\":1.5}", false, ""},
        {"{\"a\":1e3}", false, ""},
        {"{\"a\":\"\\x\"}", false, ""},
        {"{\"a\":\"\\ud83d\"}", false, ""},
        {"{\"a\":\"\\ude00\"}", false, ""},
        {"{\"a\":\"line\nbreak\"}", false, ""},
        {"{\"a\":\"open", false, ""},
        {"{\"a\" 1}", false, ""},
        {"{\"a\":1,}", false, ""},
        {"{\"a\":99999999999999999999}", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SecretJson j;
        EXPECT_EQ(read_secret_json(SecretText(c.text), j), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(plain_text(j.dump()), c.dumped) << c.text;
        }
    }
    // Forty opening and forty closing brackets are well-formed JSON, so only the depth limit can
    // be the reason for refusing them.
    std::string deep(40, '[');
    deep += std::string(40, ']');
    SecretJson j;
    EXPECT_FALSE(read_secret_json(SecretText(deep.c_str()), j)) << "nesting beyond 32";
}

} // namespace

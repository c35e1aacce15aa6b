// A mailbox that logs in with OAuth2 tokens only, the whole way round: the
// tool signs in with the scripted sign-in service (device code), the host
// polls the private dovecot with the token, the token runs out and the worker
// renews it (the new refresh token on disk, the old one spent), and a renewal
// the service refuses is said on the console and passes the mailbox over.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/host_process.h"
#include "tests/fakes/dovecot_server.h"
#include "tests/fakes/jwt_token.h"
#include "tests/fakes/signin_server.h"

using namespace e2e;

namespace {

// Runs the account tool and the host as child processes in one temporary base directory, against a
// dovecot and a sign-in server that the fixture starts, and judges them by exit status, output and
// files. The tool obtains tokens and stores them in QUORBIND.LGN; the host reads that file when it
// polls and rewrites it when it renews. Tests force a renewal by editing expires_at in the file
// between two runs. SetUp has to come first, since the port, the endpoint addresses and the CA
// files all come from the running servers.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs the tool to its end and returns its exit status with stdout and stderr merged. The files
// tool.in and tool.out are overwritten by the next call, but the returned output is a copy and
// stays valid.
ToolRun run_tool(const BaseDir& base, const std::vector<std::string>& args,
                 const std::string& input = "") {
    // Written even when input is empty, so the tool meets end of file on stdin instead of reading
    // whatever the test runner has there.
    write_file(base.file("tool.in"), input);
    std::vector<std::string> argv_s = {bin_dir() + "/quorbind-accounts", "--base", base.path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::string out = base.file("tool.out");
    // The child must not return into the test framework: either execv replaces it, or _exit(127)
    // ends it without running the parent's exit handlers.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Descriptors 1 and 2 both come from this one open and share its file offset, so the two
        // streams append to each other rather than overwrite.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_in = ::open(base.file("tool.in").c_str(), O_RDONLY);
        ::dup2(null_in, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // The pointers refer into argv_s, which therefore has to stay unchanged until execv; execv
        // also needs the closing null pointer.
        std::vector<char*> argv;
        for (auto& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed exec shows up as 127, a tool ended by a signal as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(out);
    return r;
}

// The third argument turns parse exceptions off: a malformed file gives a discarded value here,
// and indexing into that value is what throws.
nlohmann::json login_file(const BaseDir& base) {
    return nlohmann::json::parse(read_file(base.file("QUORBIND.LGN")), nullptr, false);
}

// Replaces the whole file and sets mode 0600 again, the mode the first test demands of the tool's
// own file.
void write_login_file(const BaseDir& base, const nlohmann::json& j) {
    write_file(base.file("QUORBIND.LGN"), j.dump(2));
    ::chmod(base.file("QUORBIND.LGN").c_str(), 0600);
}

// Google Test builds a new fixture for each test, so no tokens, mail or recorded grants carry over
// from one test to the next.
class OAuth2Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here returns from SetUp at once with both server pointers still null; the test
        // body is then not run.
        if (DovecotServer::binary().empty())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
        // Dovecot has to be up first: the sign-in server is given the token key found in dovecot's
        // directory.
        dovecot = std::make_unique<DovecotServer>();
        signin = std::make_unique<SigninServer>(base.file("signin-pki"),
                                                dovecot_token_key(dovecot->dir()), "alice");
        // One CA file for both: the host hands it to every TLS client it has.
        write_file(base.file("trust.pem"),
                   read_file(dovecot->ca_path()) + read_file(signin->ca_path()));
        base.write_ini("LOCAL_USERS: alice\nTLS_CA_FILE: " + base.file("trust.pem") + "\n",
                       "Poll : 3600\nTimeout : 20\n");
        // Kept as text because it goes into tool arguments, the QUORBIND.DAT row and the expected
        // console message.
        port = std::to_string(dovecot->plain_port());
        // No password at all: only the token can get in.
        write_file(base.file("QUORBIND.DAT"), "127.0.0.1,alice,-,alice,-," + port + ",-,4\n");
    }

    // Device-code sign-in for the mailbox that SetUp defined. It blocks until the tool exits and
    // leaves the status to the caller, as some tests expect a failure.
    ToolRun authorize() {
        return run_tool(base,
                        {"authorize", "127.0.0.1", "alice", "--port", port, "--provider", "custom",
                         "--client-id", "quorbind-test", "--token-endpoint", signin->url("/token"),
                         "--device-endpoint", signin->url("/devicecode"), "--scopes",
                         "mail offline_access", "--ca-file", signin->ca_path()});
    }

    // One poll cycle of the host; what it wrote, log included.
    std::string poll_once() {
        // The outer wait is longer than the host's own 60 second limit, so a stuck poll ends with
        // the host's exit status and log before the test gives up. EXPECT is used since ASSERT
        // macros cannot return from a function that has a result.
        HostProcess host(base, {"--once", "--once-timeout", "60"});
        EXPECT_EQ(host.wait(90000), 0) << host.output();
        return host.output() + base.log();
    }

    // Counts all mail so far, not just that of the last poll: two successful polls of one message
    // each give 2.
    std::size_t delivered() const { return list_dir(base.file("mail/alice/new")).size(); }

    // Takes the list of issued tokens at the moment of the call, so tokens from a renewal are
    // covered when it is called after the poll.
    void expect_no_token_in(const std::string& text) {
        for (const std::string& t : signin->issued())
            EXPECT_EQ(text.find(t), std::string::npos) << "a token in:\n" << text;
    }

    // Declared first and so destroyed last, after the servers; the sign-in server's key files lie
    // inside it.
    BaseDir base;
    // Pointers, because SetUp may skip before either server is started.
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SigninServer> signin;
    std::string port;
};

// The steps build on each other: grants, delivered mail and the login file carry over from one
// poll to the next.
TEST_F(OAuth2Loop, AuthorizePollExpireRenewPollThenARefusedRenewal) {
    ToolRun tool = authorize();
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_NE(tool.output.find("https://signin.test/device"), std::string::npos) << tool.output;
    EXPECT_NE(tool.output.find("QBTEST-42"), std::string::npos) << tool.output;
    // Requests are recorded here whatever their answer, so the pending one counts too. The later
    // check for a size of 2 relies on this.
    EXPECT_EQ(signin->grants(),
              (std::vector<std::string>{"urn:ietf:params:oauth:grant-type:device_code",
                                        "urn:ietf:params:oauth:grant-type:device_code"}))
        << "one authorization_pending, then the tokens";
    struct stat st {};
    ASSERT_EQ(::stat(base.file("QUORBIND.LGN").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    expect_no_token_in(tool.output);
    // A separate process, so the login method it prints must come from what the first run saved.
    ToolRun list = run_tool(base, {"list"});
    EXPECT_NE(list.output.find("login=oauth2"), std::string::npos) << list.output;

    // Poll with the token.
    dovecot->seed("alice", {"Subject: first\n\nbody\n"});
    std::string out = poll_once();
    // Zero on the server together with one file in the Maildir shows that the message was moved,
    // not just copied.
    EXPECT_EQ(dovecot->message_count("alice"), 0u) << out;
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(signin->grants().size(), 2u) << "a fresh token is not renewed";
    expect_no_token_in(out);

    // The token is about to run out: renewed before the session, the new
    // refresh token stored and the old one spent.
    nlohmann::json j = login_file(base);
    std::string old_refresh = j["mailboxes"][0]["refresh_token"];
    // Ten seconds are still left, so this tests renewal ahead of expiry; the refused renewal below
    // covers a token already past its time.
    j["mailboxes"][0]["expires_at"] = unix_now() + 10;
    write_login_file(base, j);
    dovecot->seed("alice", {"Subject: second\n\nbody\n"});
    out = poll_once();
    // Without a renewal the last entry would still be the device_code grant.
    EXPECT_EQ(signin->grants().back(), "refresh_token");
    EXPECT_EQ(dovecot->message_count("alice"), 0u) << out;
    EXPECT_EQ(delivered(), 2u);
    // Read from disk again after the host has exited; j still holds the values from before the
    // poll.
    std::string new_refresh = login_file(base)["mailboxes"][0]["refresh_token"];
    EXPECT_NE(new_refresh, old_refresh);
    // Disk and service must agree: exactly one refresh token is live, and it is the stored one.
    EXPECT_EQ(signin->live_refresh_tokens(), std::vector<std::string>{new_refresh});
    // The file said now + 10 before the poll, so a value beyond now + 1000 can only come from the
    // renewal.
    EXPECT_GT(login_file(base)["mailboxes"][0]["expires_at"].get<std::int64_t>(),
              unix_now() + 1000);
    expect_no_token_in(out);

    // A stale copy of the file with the spent refresh token: the service
    // refuses it; the console says so and names the fix; the mail stays.
    j = login_file(base);
    // Spent by the renewal above; the past expiry below makes the host try it again.
    j["mailboxes"][0]["refresh_token"] = old_refresh;
    j["mailboxes"][0]["expires_at"] = unix_now() - 10;
    write_login_file(base, j);
    dovecot->seed("alice", {"Subject: third\n\nbody\n"});
    out = poll_once();
    // poll_once has already required exit status 0, so a mailbox that is passed over does not make
    // the whole run fail.
    EXPECT_NE(out.find("Mailbox 'alice' on 127.0.0.1:" + port +
                       " passed over: its access token could not be renewed (invalid_grant); "
                       "run 'quorbind-accounts authorize 127.0.0.1 alice --port " +
                       port + "'."),
              std::string::npos)
        << out;
    // The third message is still on the server and the Maildir count stays at 2, so a later poll
    // can fetch it.
    EXPECT_EQ(dovecot->message_count("alice"), 1u);
    EXPECT_EQ(delivered(), 2u);
    expect_no_token_in(out);
}

TEST_F(OAuth2Loop, ClientCredentialsNeedNoUserAndRenewWithoutARefreshToken) {
    std::vector<std::string> args = {"authorize",
                                     "127.0.0.1",
                                     "alice",
                                     "--port",
                                     port,
                                     "--provider",
                                     "custom",
                                     "--flow",
                                     "client",
                                     "--client-id",
                                     "quorbind-test",
                                     "--token-endpoint",
                                     signin->url("/token"),
                                     "--scopes",
                                     "mail",
                                     "--ca-file",
                                     signin->ca_path()};
    // First without --client-secret: the tool must stop before it contacts the token endpoint,
    // hence no grants. Status 2 marks a wrong command line, as with the unknown login method
    // further down; failed sign-ins give 1.
    ToolRun tool = run_tool(base, args);
    EXPECT_EQ(tool.status, 2) << "no client secret asked for: " << tool.output;
    EXPECT_TRUE(signin->grants().empty());

    // The option takes no value: the secret is read from stdin and so never appears among the
    // process arguments.
    args.push_back("--client-secret");
    tool = run_tool(base, args, "app-secret\n");
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(tool.output.find("app-secret"), std::string::npos);
    EXPECT_EQ(login_file(base)["mailboxes"][0]["refresh_token"], "");

    nlohmann::json j = login_file(base);
    // Already expired, so the host has to obtain a new token before it can log in.
    j["mailboxes"][0]["expires_at"] = unix_now() - 1;
    write_login_file(base, j);
    dovecot->seed("alice", {"Subject: app\n\nbody\n"});
    std::string out = poll_once();
    // One grant from the tool and one from the host's renewal, which repeats the client
    // credentials request instead of using a refresh token.
    EXPECT_EQ(signin->grants(),
              (std::vector<std::string>{"client_credentials", "client_credentials"}));
    EXPECT_EQ(dovecot->message_count("alice"), 0u) << out;
    EXPECT_EQ(out.find("app-secret"), std::string::npos);
    expect_no_token_in(out);
}

// The browser flow: the tool prints the address, "the browser" (this test)
// signs in and is sent back to the tool's loopback address with a code that
// only the holder of the PKCE verifier can redeem.
TEST_F(OAuth2Loop, BrowserFlowWithLoopbackRedirectAndPkce) {
    // run_tool cannot be used here: it waits for the tool to exit, while this tool has to keep
    // running until the test has played the browser.
    std::string out = base.file("browser-tool.out");
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<std::string> a = {bin_dir() + "/quorbind-accounts",
                                      "--base",
                                      base.path,
                                      "authorize",
                                      "127.0.0.1",
                                      "alice",
                                      "--port",
                                      port,
                                      "--provider",
                                      "custom",
                                      "--flow",
                                      "browser",
                                      "--client-id",
                                      "quorbind-test",
                                      "--token-endpoint",
                                      signin->url("/token"),
                                      "--authorization-endpoint",
                                      signin->url("/authorize"),
                                      "--ca-file",
                                      signin->ca_path(),
                                      "--wait",
                                      "30"};
        std::vector<char*> argv;
        for (auto& x : a)
            argv.push_back(x.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The tool's output file is watched until the address appears; from then on the tool is
    // waiting for the redirect.
    ASSERT_TRUE(wait_for_text(out, "/authorize?", 20000)) << read_file(out);
    std::string text = read_file(out);
    // Cuts the address out of the text, from the service's own URL up to the end of that line.
    std::size_t start = text.find(signin->url("/authorize?"));
    std::string address = text.substr(start, text.find('\n', start) - start);
    EXPECT_NE(address.find("code_challenge_method=S256"), std::string::npos) << address;
    EXPECT_NE(address.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);

    httplib::Client idp(signin->url(""));
    idp.set_ca_cert_path(signin->ca_path().c_str());
    idp.enable_server_certificate_verification(true);
    // httplib wants the path alone, so the scheme, host and port are cut off. Redirects are not
    // followed by default, which leaves the 302 visible for the check below.
    auto to_idp = idp.Get(address.substr(signin->url("").size()));
    ASSERT_TRUE(to_idp);
    ASSERT_EQ(to_idp->status, 302);
    std::string back = to_idp->get_header_value("Location");
    std::size_t path_start = back.find('/', std::string("http://").size());
    httplib::Client loopback(back.substr(0, path_start));
    // This request delivers the code to the waiting tool, which then redeems it at the token
    // endpoint.
    auto answered = loopback.Get(back.substr(path_start));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);

    // Waiting for the exit comes before the checks on grants and before the poll, since the tokens
    // are stored by then.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out);
    EXPECT_EQ(signin->grants(), std::vector<std::string>{"authorization_code"});
    dovecot->seed("alice", {"Subject: via browser\n\nbody\n"});
    std::string polled = poll_once();
    EXPECT_EQ(dovecot->message_count("alice"), 0u) << polled;
    expect_no_token_in(read_file(out) + polled);
}

// A device sign-in that never completes stores nothing and says why.
TEST_F(OAuth2Loop, DeviceSignInThatEndsWithoutTokensStoresNothing) {
    // Both outcomes share one base directory. The check for the missing file is inside the loop,
    // so the trace names the outcome that left one.
    for (const char* outcome : {"expired_token", "access_denied"}) {
        SCOPED_TRACE(outcome);
        signin->set_device_outcome(outcome);
        ToolRun tool = authorize();
        EXPECT_EQ(tool.status, 1) << tool.output;
        EXPECT_NE(tool.output.find(std::string("the sign-in failed: ") + outcome),
                  std::string::npos)
            << tool.output;
        EXPECT_FALSE(exists(base.file("QUORBIND.LGN")));
    }
}

// login-method without --port takes the definition's port; auto then logs
// in with the strongest mechanism the server lists.
TEST_F(OAuth2Loop, LoginMethodOfADefinitionAndAutoAgainstTheServer) {
    // Replaces the row from SetUp with one that has a password, which a mechanism such as SCRAM
    // needs.
    write_file(base.file("QUORBIND.DAT"),
               "127.0.0.1,alice,alice-secret,alice,-," + port + ",-,4\n");
    ToolRun set = run_tool(base, {"login-method", "127.0.0.1", "alice", "auto"});
    ASSERT_EQ(set.status, 0) << set.output;
    ToolRun list = run_tool(base, {"list"});
    // No --port was given above, so the port listed here was taken from the QUORBIND.DAT row.
    EXPECT_NE(list.output.find("127.0.0.1:" + port + "\tuser=alice"), std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("login=auto"), std::string::npos) << list.output;
    // An unknown method is rejected as a usage error; the poll that follows still logs in with the
    // earlier auto setting.
    EXPECT_EQ(run_tool(base, {"login-method", "127.0.0.1", "alice", "kerberos"}).status, 2);
    dovecot->seed("alice", {"Subject: auto\n\nbody\n"});
    std::string out = poll_once();
    EXPECT_EQ(dovecot->message_count("alice"), 0u) << out;
    // Dovecot's own log is the evidence for the mechanism really used, whatever the host reports.
    std::string log = read_file(dovecot->dir() + "/log/dovecot.log");
    EXPECT_NE(log.find("user=<alice>, method=SCRAM-SHA-256"), std::string::npos) << log;
}

TEST_F(OAuth2Loop, UntrustedSignInServiceIsRefused) {
    // The same call as authorize() but without --ca-file, so the service's certificate has no
    // known issuer.
    ToolRun tool =
        run_tool(base, {"authorize", "127.0.0.1", "alice", "--port", port, "--provider", "custom",
                        "--client-id", "quorbind-test", "--token-endpoint", signin->url("/token"),
                        "--device-endpoint", signin->url("/devicecode")});
    EXPECT_EQ(tool.status, 1) << tool.output;
    EXPECT_NE(tool.output.find("not trusted"), std::string::npos) << tool.output;
    // The connection is given up before a grant request is made, and nothing is stored.
    EXPECT_TRUE(signin->grants().empty());
    EXPECT_FALSE(exists(base.file("QUORBIND.LGN")));
}

} // namespace

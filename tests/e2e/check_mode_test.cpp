// quorbin-host --check against a private dovecot: one line per item, status 0
// only when every item is ok, and the mail left where it was.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "tests/e2e/host_process.h"
#include "tests/fakes/dovecot_server.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

// One run of the check: the files to write beforehand, then the exit status and output to expect.
// The placeholders work in the expected lines as well as in the settings, because both pass
// through fill().
struct CheckCase {
    // Also the test's name suffix, so it must be unique and made of letters, digits or
    // underscores. ReportsEachItem compares it with three literal names to choose extra setup;
    // renaming one of those cases here alone silently drops that setup.
    const char* name;
    // Written into the base directory; @PLAIN@, @TLS@ and @CA@ are replaced by
    // the server's ports and CA file, @LMTP@ by its LMTP socket, @SCRATCH@ by
    // the work directory.
    std::string general;
    // Goes under [QuorbinD], as general goes under [GENERAL].
    std::string module;
    // When empty, no QUORBIND.DAT is written at all, which is what NoMailboxIsOnlyAWarning relies
    // on.
    std::string accounts;
    int status;
    // These are regular expressions, so literal parentheses need escaping, and " +" absorbs the
    // padding after the status word. Output lines that match none of them do not fail the test.
    std::vector<std::string> lines; // each must appear at the start of some line
};

const std::string kTrust = "LOCAL_USERS: alice, bob\nTLS_CA_FILE: @CA@\n";
const std::string kWorkDir = "Scratch : @SCRATCH@\nTimeout : 10\n";
// One mailbox for each kind of connection: EverythingOk expects alice's to be reported as plain,
// bob's as STLS and carol's as TLS. Each password contains "secret", which the leak check in
// ReportsEachItem searches for.
const std::string kGoodBoxes = "127.0.0.1,alice,alice-secret,alice,-,@PLAIN@\n"
                               "localhost,bob,bob-secret,bob,-,@PLAIN@,-,4\n"
                               "localhost,carol,carol-secret,-,bob,@TLS@,-,8\n";

// googletest finds this by argument lookup and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckMode : public ::testing::TestWithParam<CheckCase> {
  protected:
    // The server is started once and shared by all cases, so a case that changed its mail would
    // upset the later ones. Without a dovecot binary the pointer stays null and each test skips
    // itself.
    static void SetUpTestSuite() {
        if (DovecotServer::binary().empty())
            return;
        dovecot = std::make_unique<DovecotServer>();
        // Mail for alice alone: EverythingOk expects 2 messages in her mailbox and 0 in the
        // others.
        dovecot->seed("alice", {"Subject: one\n\nbody\n", "Subject: two\n\nbody\n"});
    }
    static void TearDownTestSuite() { dovecot.reset(); }

    // Dereferences the shared server, so it may be called only after the null check at the top of
    // the test.
    std::string fill(std::string text, const BaseDir& base) {
        text =
            std::regex_replace(text, std::regex("@PLAIN@"), std::to_string(dovecot->plain_port()));
        text = std::regex_replace(text, std::regex("@TLS@"), std::to_string(dovecot->tls_port()));
        text = std::regex_replace(text, std::regex("@CA@"), dovecot->ca_path());
        text = std::regex_replace(text, std::regex("@LMTP@"), dovecot->lmtp_socket());
        return std::regex_replace(text, std::regex("@SCRATCH@"), base.scratch);
    }

    static std::unique_ptr<DovecotServer> dovecot;
};
std::unique_ptr<DovecotServer> CheckMode::dovecot;

TEST_P(CheckMode, ReportsEachItem) {
    if (!dovecot)
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
    const CheckCase& c = GetParam();
    BaseDir base;
    // Wrapping the literal in std::string compares the text; two plain char pointers would compare
    // addresses.
    if (c.name != std::string("NoSettingsFile"))
        e2e::write_file(base.file("QUORBIN.INI"), "[GENERAL]\n" + fill(c.general, base) +
                                                      "[QuorbinD]\n" + fill(c.module, base));
    if (!c.accounts.empty())
        e2e::write_file(base.file("QUORBIND.DAT"), fill(c.accounts, base));
    if (c.name == std::string("UnusableKeyFile"))
        e2e::write_file(base.file("QUORBIND.KEY"), "short\n");
    // Has to follow the writing of QUORBIND.DAT, since the command names an account listed there.
    // The case then expects a warning and status 0, not a login.
    if (c.name == std::string("OtherLoginMethodIsNotTried")) {
        ASSERT_EQ(std::system((e2e::bin_dir() + "/quorbind-accounts --base " + base.path +
                               " login-method 127.0.0.1 alice --port " +
                               std::to_string(dovecot->plain_port()) + " scram-sha-256 >/dev/null")
                                  .c_str()),
                  0);
    }
    // Declared after base, so it is destroyed first, while the directory object it was given still
    // exists.
    HostProcess host(base, {"--check"});
    ASSERT_EQ(host.wait(60000), c.status) << host.output();
    std::string out = host.output();
    // The explicit newline alternative lets a match begin at any output line, however the library
    // treats ^ inside a text.
    for (const auto& line : c.lines)
        EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)" + fill(line, base)))) << line << "\n"
                                                                                     << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << "a password in the output";
    EXPECT_EQ(dovecot->message_count("alice"), 2u) << "a check must not fetch or delete";
    // Holds for MissingWorkDirectory too: its "gone" directory would lie inside this one, so the
    // check must not create it.
    EXPECT_TRUE(e2e::list_dir(base.scratch).empty());
    EXPECT_TRUE(e2e::list_dir(base.file("mail/alice/new")).empty());
}

// The extra row in EverythingOk is a disabled mailbox on port 1, where NothingListens expects the
// connection to fail; status 0 therefore shows that disabled mailboxes are not tried.
// UntrustedServer leaves out TLS_CA_FILE, so carol's TLS connection fails. MailServerUnreachable
// also expects alice's ok line: one failed item does not stop the others from being checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckMode,
    ::testing::Values(
        CheckCase{"EverythingOk",
                  kTrust,
                  kWorkDir,
                  kGoodBoxes + "127.0.0.1,off,x,-,bob,1,-,2\n",
                  0,
                  {"ok +QUORBIN.INI: ", "ok +work directory @SCRATCH@: writable",
                   "ok +Maildirs .*: writable",
                   "ok +mailbox alice@127.0.0.1:@PLAIN@ \\(plain\\): 2 messages, [0-9]+ octets",
                   "ok +mailbox bob@localhost:@PLAIN@ \\(STLS\\): 0 messages",
                   "ok +mailbox carol@localhost:@TLS@ \\(TLS\\): 0 messages",
                   "ok +account file: 3 enabled, 1 disabled mailbox"}},
        CheckCase{"WrongPasswordCarriesTheServersText",
                  kTrust,
                  kWorkDir,
                  "127.0.0.1,alice,wrong,alice,-,@PLAIN@\n",
                  1,
                  {"FAILED +mailbox alice@127.0.0.1:@PLAIN@ \\(plain\\): login: PASS refused: -ERR",
                   "FAILED +module check: "}},
        CheckCase{"UntrustedServer",
                  "LOCAL_USERS: alice\n",
                  kWorkDir,
                  "localhost,carol,carol-secret,-,bob,@TLS@,-,8\n",
                  1,
                  {"FAILED +mailbox carol@localhost:@TLS@ \\(TLS\\): TLS: TLS with localhost:@TLS@ "
                   "failed: "}},
        CheckCase{"NothingListens",
                  kTrust,
                  kWorkDir,
                  "127.0.0.1,alice,alice-secret,alice,-,1\n",
                  1,
                  {"FAILED +mailbox alice@127.0.0.1:1 \\(plain\\): connect: connection to "}},
        CheckCase{"MissingWorkDirectory",
                  kTrust,
                  "Scratch : @SCRATCH@/gone\n",
                  kGoodBoxes,
                  1,
                  {"FAILED +work directory @SCRATCH@/gone: not a directory"}},
        CheckCase{"NoWorkDirectory",
                  kTrust,
                  "",
                  kGoodBoxes,
                  1,
                  {"FAILED +work directory: SCRATCH is not set"}},
        CheckCase{"NoSettingsFile",
                  "",
                  "",
                  kGoodBoxes,
                  1,
                  {"FAILED +QUORBIN.INI: cannot be read", "FAILED +settings: "}},
        CheckCase{"UnusableKeyFile", kTrust, kWorkDir, kGoodBoxes, 1, {"FAILED +account file: "}},
        CheckCase{"NoMailboxIsOnlyAWarning",
                  kTrust,
                  kWorkDir,
                  "",
                  0,
                  {"warning +account file: no QUORBIND.DAT"}},
        CheckCase{
            "OtherLoginMethodIsNotTried",
            kTrust,
            kWorkDir,
            "127.0.0.1,alice,alice-secret,alice,-,@PLAIN@\n",
            0,
            {"warning +mailbox alice@127.0.0.1:@PLAIN@ \\(plain\\): connected and greeted; its "
             "login method scram-sha-256 is not tried"}},
        CheckCase{"MailServerAnswers",
                  kTrust + "DELIVERY: lmtp:@LMTP@\n",
                  kWorkDir,
                  kGoodBoxes,
                  0,
                  {"ok +delivery lmtp:@LMTP@: 220 .* ready"}},
        CheckCase{"MailServerUnreachable",
                  kTrust + "DELIVERY: smtp:127.0.0.1:1\n",
                  kWorkDir,
                  kGoodBoxes,
                  1,
                  {"FAILED +delivery smtp:127.0.0.1:1: cannot connect to 127.0.0.1:1: ",
                   "ok +mailbox alice@"}},
        CheckCase{"UnknownDeliveryTarget",
                  kTrust + "DELIVERY: pigeon\n",
                  kWorkDir,
                  kGoodBoxes,
                  1,
                  {"FAILED +delivery: DELIVERY: 'pigeon' is not maildir"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

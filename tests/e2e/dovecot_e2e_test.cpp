// quorbin-host --once against a private dovecot: a single-user mailbox and a
// distributing one in one poll, over plain POP3, STLS and TLS, from the
// server's mailboxes into the local Maildirs, with the console report.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "tests/e2e/host_process.h"
#include "tests/fakes/dovecot_server.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

const std::string kTrace = "Received: from POP3D by mx.example.org with QuorbinD (v4.90.215); ";

// The single-user mailbox (dovecot user alice): five messages for local alice.
std::vector<std::string> single_user_mail() {
    std::vector<std::string> mail;
    for (int i = 0; i < 5; i++) {
        std::string n = std::to_string(i);
        mail.push_back("Message-ID: <single" + n + "@remote.example>\nFrom: s@remote.example\n" +
                       "To: list@far.example\nSubject: single " + n + "\n\nbody " + n +
                       "\n.a line that begins with a dot\nFrom the middle of a line\n");
    }
    // The same Message-ID twice: a single-user mailbox suppresses nothing.
    mail.push_back(mail[0] + "second copy\n");
    return mail;
}

struct Distributed {
    std::string text;
    std::vector<std::string> users; // local Maildirs it must reach; empty: none
};

// The distributing mailbox (dovecot user carol): each way of naming a local user.
const std::vector<Distributed> kDistributed = {
    {"Message-ID: <to-cc@remote.example>\nFrom: Sender <s@remote.example>\n"
     "To: \"Liddell, Alice\" <alice@example.org>, x@far.example\nCc: bob@example.org\n"
     "Subject: to and cc\n\nfor alice and bob\n",
     {"alice", "bob"}},
    {"Message-ID: <envelope@remote.example>\nFrom: s@remote.example\nTo: list@far.example\n"
     "X-Envelope-To: carol@example.org\nSubject: special header\n\nfor carol\n",
     {"carol"}},
    {"Received: from relay.far.example by mx.far.example\n\tfor <bob@example.org>; "
     "Tue, 1 Oct 2024 10:00:00 +0000\nMessage-ID: <received@remote.example>\n"
     "From: s@remote.example\nTo: list@far.example\nSubject: received for\n\nfor bob\n",
     {"bob"}},
    {"Message-ID: <cc-only@remote.example>\nFrom: s@remote.example\n"
     "Cc: Carol <carol@example.org>\nSubject: cc only\n\nfor carol too\n",
     {"carol"}},
    {"Message-ID: <nobody@remote.example>\nFrom: s@remote.example\nTo: x@far.example\n"
     "Subject: for nobody here\n\nignored\n",
     {}},
};
// A second copy of the first message under the same Message-ID (in other letter case).
const std::string kDuplicate =
    "Message-ID: <TO-CC@remote.example>\nFrom: Sender <s@remote.example>\n"
    "To: alice@example.org\nCc: bob@example.org\nSubject: to and cc again\n\nresent\n";

const std::vector<std::string> kDistributingReport = {
    "  - 1 message delivered to 'alice@example.org'.",
    "  - 2 messages delivered to 'bob@example.org'.",
    "  - 2 messages delivered to 'carol@example.org'.",
    "  - 1 duplicate message suppressed.",
    "  - 1 non-local message ignored.",
};

// The message texts in a user's Maildir, the trace line taken off.
std::vector<std::string> maildir_texts(const BaseDir& base, const std::string& user) {
    std::vector<std::string> texts;
    std::string dir = base.file("mail/" + user + "/new/");
    for (const auto& name : e2e::list_dir(dir)) {
        std::string data = e2e::read_file(dir + name);
        size_t eol = data.find('\n');
        EXPECT_EQ(data.compare(0, kTrace.size(), kTrace), 0) << data;
        EXPECT_EQ(data.find('\r'), std::string::npos) << "CR in " << name;
        texts.push_back(eol == std::string::npos ? data : data.substr(eol + 1));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct Transport {
    const char* name;
    int flags;     // the definition's connection bits
    bool tls_port; // TLS from the start is served on its own port
};

// A private dovecot with both mailboxes seeded, and a base directory whose
// definitions poll them over the given transport.
class DovecotSetup {
  public:
    explicit DovecotSetup(const Transport& transport) {
        dovecot.seed("alice", single_user_mail());
        std::vector<std::string> distributed;
        for (const auto& m : kDistributed)
            distributed.push_back(m.text);
        distributed.push_back(kDuplicate);
        dovecot.seed("carol", distributed);
        base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice, bob, carol\n"
                       "LOCAL_DOMAINS: example.org\nTLS_CA_FILE: " +
                           dovecot.ca_path() + "\n",
                       "Poll : 3600\nTimeout : 20\n");
        std::string port =
            std::to_string(transport.tls_port ? dovecot.tls_port() : dovecot.plain_port());
        std::string flags = std::to_string(transport.flags);
        e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,alice,alice-secret,alice,-," + port +
                                                       ",-," + flags + "\n" +
                                                       "127.0.0.1,carol,carol-secret,-,-," + port +
                                                       ",X-Envelope-To," + flags + "\n");
    }

    DovecotServer dovecot;
    BaseDir base;
};

// What each local Maildir must hold after the poll, given the Maildirs as they are
// (either copy of the duplicate may come first; the other is suppressed).
std::map<std::string, std::vector<std::string>> expected_maildirs(const BaseDir& base) {
    std::vector<std::string> alice;
    for (const auto& m : single_user_mail())
        alice.push_back(m);
    std::map<std::string, std::vector<std::string>> expected{
        {"alice", alice}, {"bob", {}}, {"carol", {}}};
    for (const auto& m : kDistributed)
        for (const auto& user : m.users)
            expected[user].push_back(m.text);
    std::vector<std::string> got_alice = maildir_texts(base, "alice");
    if (std::find(got_alice.begin(), got_alice.end(), kDuplicate) != got_alice.end())
        for (const char* user : {"alice", "bob"}) {
            auto& v = expected[user];
            v.erase(std::find(v.begin(), v.end(), kDistributed[0].text));
            v.push_back(kDuplicate);
        }
    for (auto& [user, texts] : expected)
        std::sort(texts.begin(), texts.end());
    return expected;
}

bool have_dovecot() {
    return !DovecotServer::binary().empty();
}

class DovecotPoll : public ::testing::TestWithParam<Transport> {};

TEST_P(DovecotPoll, DeliversEveryMessageIntoItsMaildirs) {
    if (!have_dovecot())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
    DovecotSetup run(GetParam());
    HostProcess host(run.base, {"--once", "--once-timeout", "60"});
    ASSERT_EQ(host.wait(90000), 0) << host.output();
    EXPECT_EQ(run.dovecot.message_count("alice"), 0u);
    EXPECT_EQ(run.dovecot.message_count("carol"), 0u);
    for (const auto& [user, texts] : expected_maildirs(run.base))
        EXPECT_EQ(maildir_texts(run.base, user), texts) << user;
    EXPECT_TRUE(e2e::list_dir(run.base.file("queue/held")).empty());
    EXPECT_TRUE(e2e::list_files_below(run.base.scratch).empty())
        << ::testing::PrintToString(e2e::list_files_below(run.base.scratch)) << "\n"
        << run.base.log();
    EXPECT_EQ((run.base.log() + host.output()).find("secret"), std::string::npos)
        << "a password in the log";
}

// The console lines reach the host's log only where the host mirrors the console.
TEST(DovecotReport, TheConsoleReportsEachMailboxsDeliveries) {
    if (!have_dovecot())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
    DovecotSetup run(Transport{"plain", 0, false});
    HostProcess host(run.base, {"--once", "--once-timeout", "60"});
    ASSERT_EQ(host.wait(90000), 0) << host.output();
    std::string report = run.base.log() + host.output();
    if (report.find("Distributing POP3 Client v4.90.215") == std::string::npos)
        GTEST_SKIP() << "this host does not mirror the module's console to its log";
    std::vector<std::string> lines = kDistributingReport;
    lines.push_back("  - 6 messages successfully retrieved.");
    lines.push_back("  - 6 messages delivered to 'alice'.");
    for (const auto& line : lines)
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Transports, DovecotPoll,
                         ::testing::Values(Transport{"plain", 0, false},
                                           Transport{"stls", 4, false}, Transport{"tls", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

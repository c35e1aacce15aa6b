// quorbin-host handing its mail to a mail server: dovecot's own LMTP (Unix
// socket and TCP) delivering into dovecot's mailboxes, and an SMTP server
// that refuses, defers and dies; what it does not accept is held, never lost,
// and sent again from the held queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/e2e/host_process.h"
#include "tests/fakes/dovecot_server.h"
#include "tests/fakes/smtp_peer.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

// The distributing mailbox (dovecot user carol): erin is a local user of the
// host that the mail server does not know.
const std::vector<std::string> kMail = {
    "Message-ID: <m1@remote.example>\nFrom: s@remote.example\nTo: alice@example.org\n"
    "Cc: bob@example.org\nSubject: for alice and bob\n\nfirst\n.a line with a dot\n",
    "Message-ID: <m2@remote.example>\nFrom: s@remote.example\nTo: erin@example.org\n"
    "Subject: for erin\n\nsecond\n",
    "Message-ID: <m3@remote.example>\nFrom: s@remote.example\nTo: bob@example.org\n"
    "Subject: for bob\n\nthird\n",
};

// One dovecot and one base directory for several host runs in a row. Since the directory outlives
// each HostProcess, jobs held by one run are there for a later --queue or --requeue.
class ServerDeliveryRun {
  public:
    // Fills carol's POP3 mailbox with the three messages and points the host at it. No host is
    // started yet, so the delivery target can still be changed.
    explicit ServerDeliveryRun(const std::string& delivery) {
        dovecot.seed("carol", kMail);
        set_delivery(delivery);
        e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,carol,carol-secret,-,-," +
                                                       std::to_string(dovecot.plain_port()) + "\n");
    }
    void set_delivery(const std::string& delivery) {
        base.write_ini("HOSTNAME: mx.example.org\nLOCAL_USERS: alice, bob, erin\n"
                       "LOCAL_DOMAINS: example.org\nDELIVERY: " +
                           delivery + "\n",
                       "Poll : 3600\nTimeout : 20\n");
        e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,carol,carol-secret,-,-," +
                                                       std::to_string(dovecot.plain_port()) + "\n");
    }

    // Starts a host, waits for its exit and returns the status without judging it, as some callers
    // expect 1. Output is copied only when a pointer is given.
    int run(std::vector<std::string> args, std::string* output = nullptr) {
        HostProcess host(base, args);
        int status = host.wait(90000);
        if (output)
            *output = host.output();
        return status;
    }
    int poll_once(std::string* output) { return run({"--once", "--once-timeout", "60"}, output); }

    // A held job is a pair of files, id.env and id.eml. Going by the .env files counts it once:
    // "abc.env" gives "abc".
    std::vector<std::string> held_ids() {
        std::vector<std::string> ids;
        for (const auto& name : e2e::list_dir(base.file("queue/held")))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".env")
                ids.push_back(name.substr(0, name.size() - 4));
        return ids;
    }
    // The envelope of the held job whose data holds text.
    std::string held_envelope_of(const std::string& text) {
        // Searches the messages but returns the envelope lying beside the match; the first match
        // wins, so the text should belong to one job.
        for (const auto& id : held_ids())
            if (e2e::read_file(base.file("queue/held/" + id + ".eml")).find(text) !=
                std::string::npos)
                return e2e::read_file(base.file("queue/held/" + id + ".env"));
        // Without a match the result is empty, which makes the callers' checks for a reply code
        // fail.
        return "";
    }

    DovecotServer dovecot;
    BaseDir base;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts texts, not occurrences: a message that holds the part twice adds 1.
int count_holding(const std::vector<std::string>& texts, const std::string& part) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return contains(t, part); }));
}

struct LmtpWay {
    const char* name;
    bool unix_socket;
};

// Google Test finds this function by its name and argument type and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const LmtpWay& w, std::ostream* os) {
    *os << w.name;
}

class LmtpDelivery : public ::testing::TestWithParam<LmtpWay> {};

TEST_P(LmtpDelivery, DovecotStoresWhatItAcceptsAndTheRestIsHeldWithItsReply) {
    if (DovecotServer::binary().empty())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
    // The target names the instance's socket or port, known once it runs.
    auto run = std::make_unique<ServerDeliveryRun>("maildir");
    if (!run->dovecot.has_lmtp())
        GTEST_SKIP() << "dovecot's LMTP server is not installed (Debian package dovecot-lmtpd)";
    std::string target = GetParam().unix_socket
                             ? "lmtp:" + run->dovecot.lmtp_socket()
                             : "lmtp:127.0.0.1:" + std::to_string(run->dovecot.lmtp_port());
    // Replaces the provisional "maildir" before the first host run, so no mail can have gone into
    // a Maildir.
    run->set_delivery(target);
    std::string out;
    ASSERT_EQ(run->poll_once(&out), 0) << out;
    // Zero includes the message for erin: once it is in the held queue, it is deleted from the
    // POP3 server too.
    EXPECT_EQ(run->dovecot.message_count("carol"), 0u) << "every message left the POP3 mailbox";
    // The first message goes to alice and bob, the third to bob alone, which makes 1 and 2.
    EXPECT_EQ(run->dovecot.doveadm_count("alice"), 1);
    EXPECT_EQ(run->dovecot.doveadm_count("bob"), 2);
    std::vector<std::string> bob = run->dovecot.message_texts("bob");
    EXPECT_EQ(count_holding(bob, "Subject: for alice and bob"), 1);
    EXPECT_EQ(count_holding(bob, "third"), 1);
    // The line feed in front makes the check strict: a dot left doubled would read "\n..a" and not
    // match.
    EXPECT_EQ(count_holding(run->dovecot.message_texts("alice"), "\n.a line with a dot"), 1)
        << "dot-stuffing undone by the server, not left in the message";
    EXPECT_TRUE(e2e::list_dir(run->base.file("mail")).empty())
        << "nothing written into Maildirs behind the server's back";
    ASSERT_EQ(run->held_ids().size(), 1u);
    std::string envelope = run->held_envelope_of("Subject: for erin");
    // Dovecot's own reply is kept in the envelope. A 5xx code is a permanent refusal, hence
    // temporary is false.
    EXPECT_TRUE(contains(envelope, "550 5.1.1")) << envelope;
    EXPECT_TRUE(contains(envelope, "\"temporary\": false")) << envelope;
    EXPECT_TRUE(contains(
        run->base.file("queue.log").empty() ? "" : e2e::read_file(run->base.file("queue.log")),
        target))
        << "the queue log names where the mail went";
    EXPECT_TRUE(e2e::list_files_below(run->base.scratch).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, LmtpDelivery,
                         ::testing::Values(LmtpWay{"UnixSocket", true}, LmtpWay{"Tcp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PeerKind {
    const char* name;
    SmtpPeer::Kind kind;
};

void PrintTo(const PeerKind& k, std::ostream* os) {
    *os << k.name;
}

// Pairs an SMTP server with a ServerDeliveryRun whose target is that server. Tests change the
// peer's answers between host runs with set_rules.
class SmtpDelivery : public ::testing::TestWithParam<PeerKind> {
  protected:
    void SetUp() override { start(GetParam().kind); }
    // Takes the kind as an argument so that a derived fixture can fix it. The peer is created
    // before the run because its port is part of the delivery target.
    void start(SmtpPeer::Kind kind) {
        if (DovecotServer::binary().empty())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-pop3d)";
        // Gives the reason why this kind cannot run here, or an empty string when it can.
        std::string why = SmtpPeer::unavailable(kind);
        if (!why.empty())
            GTEST_SKIP() << why;
        peer = std::make_unique<SmtpPeer>(kind);
        run = std::make_unique<ServerDeliveryRun>("smtp:127.0.0.1:" + std::to_string(peer->port()));
    }

    // Sends every held job again; each must end delivered.
    void requeue_all() {
        // The ids are collected once before the loop, so jobs that leave the queue meanwhile do
        // not disturb it. The caller has to lift the peer's refusals first, or the status would be
        // 1.
        for (const auto& id : run->held_ids()) {
            std::string out;
            EXPECT_EQ(run->run({"--requeue", id}, &out), 0) << out;
            EXPECT_TRUE(contains(out, id + ": ")) << out;
        }
        EXPECT_TRUE(run->held_ids().empty());
    }

    std::unique_ptr<SmtpPeer> peer;
    std::unique_ptr<ServerDeliveryRun> run;
};

TEST_P(SmtpDelivery, RefusalsAreHeldTemporaryOnesRetriedAndOneConnectionServesThePoll) {
    // By recipient: alice is accepted, bob deferred, erin refused. The first message is thus
    // split, which leaves one message at the server and three held jobs.
    peer->set_rules({{"bob", "451 4.2.0 try later"}, {"erin", "550 5.1.1 no such user"}});
    std::string out;
    ASSERT_EQ(run->poll_once(&out), 0) << out;
    EXPECT_EQ(run->dovecot.message_count("carol"), 0u);
    auto got = peer->messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(contains(got[0].data, "Subject: for alice and bob"));
    // The envelope at the server names alice alone, since bob was turned down for this message.
    EXPECT_TRUE(contains(got[0].envelope, "\"to\": [\"alice@mx.example.org\"]")) << got[0].envelope;
    EXPECT_EQ(peer->connections(), 1) << "the connection is kept across the poll's jobs";
    ASSERT_EQ(run->held_ids().size(), 3u);
    std::string erin = run->held_envelope_of("Subject: for erin");
    // Code and text are looked for separately, so it does not matter what stands between them.
    EXPECT_TRUE(contains(erin, "550 5.1.1") && contains(erin, "no such user")) << erin;
    EXPECT_TRUE(contains(erin, "\"temporary\": false")) << erin;
    std::string bob = run->held_envelope_of("Subject: for bob");
    EXPECT_TRUE(contains(bob, "451 4.2.0") && contains(bob, "try later")) << bob;
    EXPECT_TRUE(contains(bob, "\"temporary\": true")) << bob;
    std::string first = run->held_envelope_of("Subject: for alice and bob");
    // The held rest of the first message lists bob but no longer alice, so sending it again gives
    // alice no second copy.
    EXPECT_TRUE(contains(first, "bob@example.org")) << first;
    EXPECT_FALSE(contains(first, "alice@example.org")) << "alice was served: " << first;

    std::string listing;
    // Only lists the queue. The two texts in brackets set the kinds apart: a permanent refusal
    // waits for --requeue, a temporary one has a time for its next attempt.
    ASSERT_EQ(run->run({"--queue"}, &listing), 0) << listing;
    EXPECT_TRUE(contains(listing, "3 held jobs")) << listing;
    EXPECT_TRUE(contains(listing, "erin@example.org: refused by smtp:127.0.0.1:")) << listing;
    EXPECT_TRUE(contains(listing, "(permanent: --requeue sends it again)")) << listing;
    EXPECT_TRUE(contains(listing, "(next attempt ")) << listing;

    // A held job whose server still refuses stays held, with the new reply.
    std::string id_erin;
    // Ids say nothing about the content, so the job is found by the subject in its .eml file.
    for (const auto& id : run->held_ids())
        if (contains(e2e::read_file(run->base.file("queue/held/" + id + ".eml")), "for erin"))
            id_erin = id;
    // The server still refuses, so the status is 1 and the count becomes 2: the poll was the first
    // attempt, this is the second.
    EXPECT_EQ(run->run({"--requeue", id_erin}, &out), 1) << out;
    EXPECT_TRUE(contains(run->held_envelope_of("Subject: for erin"), "\"attempts\": 2"));

    // With no rules the peer accepts all recipients, as requeue_all needs.
    peer->set_rules({});
    requeue_all();
    got = peer->messages();
    // One message from the poll and the three that had been held.
    ASSERT_EQ(got.size(), 4u);
    int to_bob = 0;
    for (const auto& m : got)
        to_bob += contains(m.envelope, "bob@mx.example.org");
    // Bob's share of the first message and the third message, each sent once.
    EXPECT_EQ(to_bob, 2);
    // An id that is not in the queue is reported through the exit status as well.
    EXPECT_EQ(run->run({"--requeue", "no-such-job"}, &out), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, SmtpDelivery,
                         ::testing::Values(PeerKind{"Aiosmtpd", SmtpPeer::AIOSMTPD},
                                           PeerKind{"Postfix", SmtpPeer::POSTFIX}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server ends abruptly during a job's data (only the scripted peer can be
// told to die at that moment).
class SmtpPeerKilled : public SmtpDelivery {
  protected:
    // Must not call GetParam(): tests on this fixture are written with TEST_F and have no
    // parameter.
    void SetUp() override { start(SmtpPeer::AIOSMTPD); }
};

// Returns the whole header line, such as "Subject: for erin", without its line feed. The text must
// contain a Subject, otherwise substr throws.
std::string subject_of(const std::string& text) {
    std::string subject = text.substr(text.find("Subject: "));
    return subject.substr(0, subject.find('\n'));
}

// The jobs arrive in the order of their spool files (random names): those
// before the fatal one are delivered, the fatal one and those after are held;
// after a restart each message is at the server exactly once.
TEST_F(SmtpPeerKilled, AServerKilledMidJobLosesNothing) {
    // Only the first message is addressed to alice, so exactly one job sets off the peer's end.
    peer->set_rules({{"alice", "die"}});
    std::string out;
    // The host still exits with 0: a lost mail server leads to held jobs, not to a failed poll.
    ASSERT_EQ(run->poll_once(&out), 0) << out;
    EXPECT_FALSE(peer->running()) << "the peer was to die during the data for alice";
    EXPECT_EQ(run->dovecot.message_count("carol"), 0u) << "the POP3 side is done";
    // The split depends on the random order, the sum does not: if the fatal job comes second, one
    // message is delivered and two are held.
    EXPECT_EQ(peer->messages().size() + run->held_ids().size(), kMail.size());
    std::string fatal = run->held_envelope_of(subject_of(kMail[0]));
    // A broken connection is no refusal, so the job stays marked for another attempt.
    EXPECT_TRUE(contains(fatal, "\"temporary\": true")) << fatal;
    EXPECT_TRUE(contains(fatal, "alice@example.org") && contains(fatal, "bob@example.org"))
        << "neither recipient counted as delivered: " << fatal;
    for (const auto& id : run->held_ids())
        EXPECT_TRUE(contains(e2e::read_file(run->base.file("queue/held/" + id + ".env")),
                             "\"temporary\": true"))
            << id;
    // The rules are cleared before the restart, otherwise the requeued message for alice would end
    // the peer again.
    peer->set_rules({});
    peer->restart();
    requeue_all();
    // Includes what the peer had accepted before it died, which lets the loop below find both
    // losses and duplicates.
    auto got = peer->messages();
    ASSERT_EQ(got.size(), kMail.size());
    for (const auto& text : kMail) {
        int n = 0;
        for (const auto& m : got)
            n += contains(m.data, subject_of(text));
        EXPECT_EQ(n, 1) << subject_of(text);
    }
}

} // namespace

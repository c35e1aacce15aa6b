// One poll of a scripted POP3 server, from download to the user's Maildir.
#include <gtest/gtest.h>

#include "tests/e2e/host_process.h"
#include "tests/fakes/fake_pop3_server.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

// Starts the host with --once against a scripted POP3 server and checks what the run leaves
// behind: Maildir files, the commands the server received, logs, statistics and exit status.
// Scripts are queued on the server before the host starts, one for each mailbox session, and files
// are read after the host has exited. This message is in wire form, with CRLF line ends and a
// doubled leading dot; kStored below is the form expected on disk.
const std::string kMessage =
    "From: Sender <s@remote.example>\r\n"
    "To: \"Liddell, Alice\" <alice@example.org>, carol@elsewhere.example\r\n"
    "Subject: e2e\r\n"
    "\r\n"
    "Hello\r\n"
    "..dotted\r\n";

// One mailbox with one message, retrieved and deleted.
FakeScript one_message_script() {
    // Sends and receives alternate, starting with the greeting; the seven receives take USER,
    // PASS, STAT, LIST, RETR, DELE and QUIT. The size 120 is the same in STAT and LIST but is not
    // measured from kMessage, which has 132 bytes once its dot is unstuffed. The closing ".\r\n"
    // ends the message only because kMessage itself ends with CRLF.
    return FakeScript{{send("+OK ready\r\n"), recv(), send("+OK\r\n"), recv(), send("+OK\r\n"),
                       recv(), send("+OK 1 120\r\n"), recv(), send("+OK\r\n1 120\r\n.\r\n"), recv(),
                       send("+OK\r\n" + kMessage + ".\r\n"), recv(), send("+OK\r\n"), recv(),
                       send("+OK bye\r\n")}};
}

// One run of OncePoll; the same message is served in each case and only the mailbox definition
// differs.
struct PollCase {
    const char* name;
    const char* local_user; // "-": a distributing mailbox
    std::string body;       // the job's data after the trace line
};

// Holds no state: server and base directory are local to the test, and the fixture just supplies
// the parameter.
class OncePoll : public ::testing::TestWithParam<PollCase> {};

TEST_P(OncePoll, DeliversTheMessageIntoTheMaildirAndExits) {
    FakePop3Server server;
    server.add_connection(one_message_script());
    BaseDir base;
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\nLOCAL_DOMAINS: example.org\n",
                   "Poll : 3600\nTimeout : 10\n");
    // The POP3 login is bob while the mail goes to alice, so a mix-up of the two names would show.
    e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,bob,secret," +
                                                   std::string(GetParam().local_user) + ",-," +
                                                   std::to_string(server.port()) + "\n");
    HostProcess host(base, {"--once", "--once-timeout", "60"});
    // The host has exited after this, so the files read below no longer change. ASSERT stops here
    // because the later checks mean nothing after a failed run.
    ASSERT_EQ(host.wait(90000), 0) << host.output();

    std::vector<std::string> mail = e2e::list_dir(base.file("mail/alice/new"));
    ASSERT_EQ(mail.size(), 1u) << base.log();
    std::string data = e2e::read_file(base.file("mail/alice/new/" + mail[0]));
    // Compared only up to the date, which differs from run to run.
    const std::string trace = "Received: from POP3D by mx.example.org with QuorbinD (v4.90.215); ";
    ASSERT_EQ(data.compare(0, trace.size(), trace), 0) << data;
    // The trace takes a single line, so the first line feed ends it and the rest must equal the
    // expected body byte for byte.
    size_t end_of_trace = data.find('\n');
    ASSERT_NE(end_of_trace, std::string::npos);
    EXPECT_EQ(data.substr(end_of_trace + 1), GetParam().body);
    EXPECT_EQ(data.find('\r'), std::string::npos) << "CR in the Maildir file";

    std::vector<std::string> lines = server.lines(0);
    // The order matters: DELE comes after RETR, and QUIT has to follow because a POP3 server
    // carries out deletions only when the session ends with it.
    EXPECT_EQ(lines, (std::vector<std::string>{"USER bob", "PASS secret", "STAT", "LIST", "RETR 1",
                                               "DELE 1", "QUIT"}));
    EXPECT_TRUE(e2e::list_files_below(base.scratch).empty()) << "spool files left behind";
    // Matched as raw text, so the spacing and the order of the keys in the statistics file are
    // part of the check.
    EXPECT_NE(base.stats().find("\"label\": \"Messages downloaded since startup\", \"kind\": 1, "
                                "\"value\": 1"),
              std::string::npos)
        << base.stats();
    EXPECT_NE(e2e::read_file(base.file("queue.log")).find("\"status\":\"delivered\""),
              std::string::npos);
    // "secret" is bob's password from the QUORBIND.DAT row and occurs nowhere else in this setup.
    EXPECT_EQ(base.log().find("secret"), std::string::npos) << "password in the log";
}

// What kMessage becomes on disk: CRLF turned into LF, and "..dotted" back into ".dotted" because
// POP3 doubles a leading dot in transit.
const std::string kStored = "From: Sender <s@remote.example>\n"
                            "To: \"Liddell, Alice\" <alice@example.org>, carol@elsewhere.example\n"
                            "Subject: e2e\n"
                            "\n"
                            "Hello\n"
                            ".dotted\n";

INSTANTIATE_TEST_SUITE_P(Mailboxes, OncePoll,
                         ::testing::Values(
                             // Both modes give the Maildir the message with LF line ends.
                             PollCase{"single_user", "alice", kStored},
                             PollCase{"distributing", "-", kStored}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same message through a single-user and a distributing mailbox gives
// the same Maildir file; only the date of the trace line may differ.
TEST(MixedLineEndsInMaildir, SameFileFromBothModes) {
    // Each mailbox row opens its own session, so the server needs the script twice.
    FakePop3Server server;
    server.add_connection(one_message_script());
    server.add_connection(one_message_script());
    BaseDir base;
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\nLOCAL_DOMAINS: example.org\n",
                   "Poll : 3600\nTimeout : 10\n");
    const std::string port = std::to_string(server.port());
    // Two rows on the same server: bob's mail goes straight to alice, carol's is distributed by
    // its recipients because the local user is "-".
    e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,bob,secret,alice,-," + port +
                                                   "\n127.0.0.1,carol,secret,-,-," + port + "\n");
    HostProcess host(base, {"--once", "--once-timeout", "60"});
    ASSERT_EQ(host.wait(90000), 0) << host.output();
    std::vector<std::string> mail = e2e::list_dir(base.file("mail/alice/new"));
    ASSERT_EQ(mail.size(), 2u) << base.log();
    std::vector<std::string> files;
    for (const auto& name : mail) {
        std::string data = e2e::read_file(base.file("mail/alice/new/" + name));
        EXPECT_EQ(data.find('\r'), std::string::npos) << data;
        // Finds the end of the version, just before the date. From "(v4.90.215); <date>\nFrom:"
        // the stored text keeps "(v4.90.215\nFrom:", so two files with different dates can be
        // equal.
        size_t date = data.find("); ");
        size_t end_of_trace = data.find('\n');
        // A trace without "); " gives npos for date and fails here instead of leaving the date in
        // the comparison.
        ASSERT_LT(date, end_of_trace) << data;
        files.push_back(data.substr(0, date) + data.substr(end_of_trace));
    }
    EXPECT_EQ(files[0], files[1]);
    // Equality alone would also hold for two files damaged in the same way, so the content is
    // checked once as well.
    EXPECT_NE(files[0].find(kStored), std::string::npos) << files[0];
}

// One mailbox's session with one message; pause_at: the step before which
// the server stays silent for three seconds (-1: none).
FakeScript mailbox_script(const std::string& subject, int pause_at) {
    // Ends with CRLF so that the ".\r\n" appended in the script stands on a line of its own.
    const std::string message =
        "From: s@remote.example\r\nTo: alice@example.org\r\nSubject: " + subject +
        "\r\n\r\nHello\r\n";
    // The positions count for pause_at: 0 is the greeting, odd ones receive a command, even ones
    // answer it. Position 9 receives RETR and 10 sends the message.
    std::vector<FakeStep> steps = {send("+OK ready\r\n"),
                                   recv(),
                                   send("+OK\r\n"),
                                   recv(),
                                   send("+OK\r\n"),
                                   recv(),
                                   send("+OK 1 60\r\n"),
                                   recv(),
                                   send("+OK\r\n1 60\r\n.\r\n"),
                                   recv(),
                                   send("+OK\r\n" + message + ".\r\n"),
                                   recv(),
                                   send("+OK\r\n"),
                                   recv(),
                                   send("+OK bye\r\n")};
    // Inserting moves the chosen step and all later ones back by one. With 10 the server has read
    // RETR and then waits before sending the message.
    if (pause_at >= 0)
        steps.insert(steps.begin() + pause_at, pause_ms(3000));
    return FakeScript{steps};
}

// Each pause is an index into the steps of mailbox_script, or -1 for a session without a pause.
struct SilenceCase {
    const char* name;
    int first_pause_at;  // in the first mailbox's session
    int second_pause_at; // in the second one's
};

class OnceSilentServer : public ::testing::TestWithParam<SilenceCase> {};

// No call reaches the host while the server is silent: the run still waits
// for the whole cycle, both mailboxes' mail delivered.
TEST_P(OnceSilentServer, WaitsForTheWholeCycleOfTwoMailboxes) {
    FakePop3Server server;
    // Scripts are handed out in the order of connections, so the first mailbox polled gets
    // "first".
    server.add_connection(mailbox_script("first", GetParam().first_pause_at));
    server.add_connection(mailbox_script("second", GetParam().second_pause_at));
    BaseDir base;
    // Timeout has to stay longer than the three-second pause, or the silent session would be given
    // up instead of waited for.
    base.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice\nLOCAL_DOMAINS: example.org\n",
                   "Poll : 3600\nTimeout : 20\n");
    std::string port = std::to_string(server.port());
    // Both logins deliver to alice, so a single Maildir shows whether the two sessions were
    // completed.
    e2e::write_file(base.file("QUORBIND.DAT"), "127.0.0.1,bob,secret,alice,-," + port +
                                                   "\n127.0.0.1,carol,other,alice,-," + port +
                                                   "\n");
    HostProcess host(base, {"--once", "--once-timeout", "60"});
    ASSERT_EQ(host.wait(90000), 0) << host.output();

    std::vector<std::string> mail = e2e::list_dir(base.file("mail/alice/new"));
    ASSERT_EQ(mail.size(), 2u) << base.log();
    // The names of Maildir files do not tell which mailbox they came from, so the contents are
    // joined and searched together.
    std::string both;
    for (const std::string& name : mail)
        both += e2e::read_file(base.file("mail/alice/new/" + name));
    EXPECT_NE(both.find("Subject: first"), std::string::npos) << both;
    EXPECT_NE(both.find("Subject: second"), std::string::npos) << both;
    // ASSERT, because the next line reads the record of the second connection.
    ASSERT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.lines(1).back(), "QUIT");
    // Proves that the run really took the path meant here, with the host learning of the cycle's
    // end from the status panel.
    EXPECT_NE(base.log().find("its end is read from the status panel"), std::string::npos)
        << base.log();
}

// The case name becomes part of the test name, where Google Test accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Silences, OnceSilentServer,
                         ::testing::Values(
                             // Before the answer to RETR: the message is half way.
                             SilenceCase{"in_the_first_session", 10, -1},
                             // Before the second server's greeting: connected, nothing said yet.
                             SilenceCase{"before_the_second_greeting", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OncePollTimeout, ASessionThatNeverEndsGivesStatusTwo) {
    FakePop3Server server;
    // The greeting is sent and then nothing more, so the host's first command stays unanswered.
    server.add_connection(FakeScript{{send("+OK ready\r\n"), go_silent()}});
    BaseDir base;
    // The session's Timeout is far above the 3 given to --once-timeout, so the limit on the whole
    // run is the one that strikes.
    base.write_ini("LOCAL_USERS: alice\n", "Poll : 3600\nTimeout : 60\n");
    e2e::write_file(base.file("QUORBIND.DAT"),
                    "127.0.0.1,bob,secret,alice,-," + std::to_string(server.port()) + "\n");
    HostProcess host(base, {"--once", "--once-timeout", "3"});
    // Status 2 tells a run cut short by its time limit from a finished one, which gives 0.
    EXPECT_EQ(host.wait(60000), 2) << host.output();
    EXPECT_NE(base.log().find("did not end within 3 seconds"), std::string::npos) << base.log();
}

} // namespace

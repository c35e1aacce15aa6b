// One poll cycle over a real account file, against a scripted POP3 server on
// loopback: the console lines, the statistics and the delivery after each
// mailbox, whatever its session gave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "config/settings.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/tcpip/tcpip.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_pop3_server.h"
#include "tests/fakes/test_files.h"
#include "tests/module/module_test_support.h"

namespace {

// Runs poll_cycle against a scripted POP3 server and a fake host and compares the console lines,
// the jobs given to the host and the download counter. The helpers build scripts in which the
// server takes a command and then sends the reply. A test queues one script per expected
// connection, writes QUORBIND.DAT with the server's port and starts the cycle, which reads its
// settings from g_state and its work directory from the fixture. Scripts are matched to
// connections in order, so they must follow the order of the enabled mailboxes.
std::string retr(const std::vector<std::string>& lines) {
    std::string out = "+OK message follows\r\n";
    for (const auto& l : lines) {
        out += l + "\r\n";
    }
    return out + ".\r\n";
}

// A whole session downloading the given messages, each deleted after it.
FakeScript session_with(const std::vector<std::vector<std::string>>& messages) {
    // The greeting comes unasked; after it each recv takes one command before its reply goes out.
    // The three here are USER, PASS and STAT, and the answer to STAT follows below with the
    // message count.
    std::vector<FakeStep> steps = {send("+OK ready\r\n"),     recv(), send("+OK\r\n"), recv(),
                                   send("+OK logged in\r\n"), recv()};
    steps.push_back(send("+OK " + std::to_string(messages.size()) + " 100\r\n"));
    // With a count of 0 the client goes straight to QUIT. A listing step here would take the QUIT
    // for the list command and the script would get out of step.
    if (!messages.empty()) {
        std::string list = "+OK\r\n";
        for (size_t i = 0; i < messages.size(); ++i) {
            // POP3 numbers messages from 1. The sizes are round figures that do not match the
            // texts sent later.
            list += std::to_string(i + 1) + " 50\r\n";
        }
        steps.push_back(recv());
        steps.push_back(send(list + ".\r\n"));
        // Two exchanges per message: the retrieval with its text, then the deletion. Two messages
        // therefore add eight steps.
        for (const auto& m : messages) {
            steps.push_back(recv());
            steps.push_back(send(retr(m)));
            steps.push_back(recv());
            steps.push_back(send("+OK deleted\r\n"));
        }
    }
    steps.push_back(recv());
    // The answer to QUIT has to stay the last step, because session_ending replaces exactly that
    // one.
    steps.push_back(send("+OK bye\r\n"));
    return FakeScript{steps};
}

// The same session with its QUIT answered by reply, after the test's action.
FakeScript session_ending(const std::vector<std::vector<std::string>>& messages,
                          std::function<void()> at_quit, std::string reply) {
    FakeScript script = session_with(messages);
    // The goodbye gives way to the action and the new reply comes after it. The server has then
    // taken QUIT, runs the action and answers only when the action has returned.
    script.steps.back() = run(std::move(at_quit));
    script.steps.push_back(send(std::move(reply)));
    return script;
}

// The refusal of the user name is followed by one more command and a goodbye. There is no step for
// a password, so a client that went on to log in would not fit the script.
FakeScript user_refused() {
    return FakeScript{{send("+OK ready\r\n"), recv(), send("-ERR no such user\r\n"), recv(),
                       send("+OK bye\r\n")}};
}

// Jobs and downloads are counted apart because they can differ: a leftover spool file makes a job
// without a download, and the case with the refused QUIT expects 1 job but 0 downloads.
struct CycleCase {
    const char* name;
    std::vector<FakeScript> scripts; // one per connection the server takes
    std::string accounts;            // QUORBIND.DAT; "{port}" stands for the server's port
    int leftover_spool_files;        // left in the work directory before the cycle
    std::vector<std::string> console;
    size_t jobs;
    int downloaded; // counter 3500
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

// The port is known only once the server runs, so with_port fills it in just before the
// comparison.
const std::string kConnect = "18:05:09 - Connecting to 127.0.0.1:{port} as 'bob'";

// In the first case a leftover file is present but no job is expected: a disabled definition is
// neither polled nor delivered for. "Invalid username." shares a line with the network error
// because the first text has no line end and the next print continues it. The last case has three
// definitions but two scripts, as the one in the middle is disabled.
std::vector<CycleCase> cycle_cases() {
    const std::string plain = "127.0.0.1,bob,pw,alice,-,{port}\n";
    return {
        {"disabled_definition_gives_no_output",
         {},
         "; mailboxes\n127.0.0.1,bob,pw,alice,-,{port},-,2\n",
         1,
         {},
         0,
         0},
        {"two_messages_retrieved_and_delivered",
         {session_with({{"Subject: one", "", "body"}, {"Subject: two", "", "body"}})},
         plain,
         0,
         {kConnect, "  - 2 messages successfully retrieved.",
          "  - 2 messages delivered to 'alice'."},
         2,
         2},
        {"one_message_has_no_plural",
         {session_with({{"Subject: one", "", "body"}})},
         plain,
         0,
         {kConnect, "  - 1 message successfully retrieved.", "  - 1 message delivered to 'alice'."},
         1,
         1},
        {"empty_mailbox_still_delivers_leftovers",
         {session_with({})},
         plain,
         1,
         {kConnect, "  - No messages waiting.", "  - 1 message delivered to 'alice'."},
         1,
         0},
        {"failed_session_delivers_anyway",
         {user_refused()},
         plain,
         2,
         {kConnect, "Invalid username.  - Network error; delivering anyway.",
          "  - 2 messages delivered to 'alice'."},
         2,
         0},
        {"refused_quit_is_said_before_the_delivery",
         {session_ending(
             {{"Subject: one", "", "body"}}, [] {}, "-ERR mailbox locked\r\n")},
         plain,
         0,
         {kConnect, "The server refused QUIT: -ERR mailbox locked",
          "  - Network error; delivering anyway.", "  - 1 message delivered to 'alice'."},
         1,
         0},
        {"mailboxes_in_file_order_disabled_skipped",
         {session_with({}), session_with({{"Subject: x", "", "y"}})},
         "127.0.0.1,bob,pw,alice,-,{port}\n127.0.0.1,carol,pw,carol,-,{port},-,2\n"
         "127.0.0.1,bob,pw,dave,-,{port}\n",
         0,
         {kConnect, "  - No messages waiting.", kConnect, "  - 1 message successfully retrieved.",
          "  - 1 message delivered to 'dave'."},
         1,
         1},
    };
}

class PollCycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host_install(fake_);
        // Neither _qpmi_init nor register_statistics is called by these tests, so the statistics
        // group, the settings and the TCP/IP library are put in place by hand.
        g_state.stats_group = &fake_.stats_groups;
        fake_module_state_reset();
        g_state.timeout = 5;
        g_state.pipelining = 0; // the scripted servers answer in lock-step
        console_reset_for_tests();
        // TearDown leaves the library running, so a handle from an earlier test is used again and
        // a new one is started only if there is none.
        if (g_state.tcp_library < 1) {
            g_state.tcp_library = tcp_startup(0, 30);
        }
        scratch_ = base_.path() + "/spool";
        std::filesystem::create_directory(scratch_);
        settings_replace_scratch_dir(scratch_.c_str());
    }
    void TearDown() override {
        fake_module_state_reset();
        console_reset_for_tests();
    }
    void write_accounts(std::string text, int port) {
        // Each pass searches from the start and replaces the 6 characters of "{port}". It ends
        // because the digits put in cannot form the placeholder again.
        for (size_t at; (at = text.find("{port}")) != std::string::npos;) {
            text.replace(at, 6, std::to_string(port));
        }
        base_.write("QUORBIND.DAT", text);
    }
    // The names become PLEFT0.QDD, PLEFT1.QDD and so on. The extension .QDD marks a finished spool
    // file, which is what the delivery picks up.
    void leave_spool_files(int count) {
        for (int i = 0; i < count; ++i) {
            std::ofstream(scratch_ + "/PLEFT" + std::to_string(i) + ".QDD")
                << "Subject: left over\n\nfrom an earlier run\n";
        }
    }
    // Works on its own copy of the lines, so the expected texts in the table keep their
    // placeholder.
    static std::vector<std::string> with_port(std::vector<std::string> lines, int port) {
        for (auto& line : lines) {
            for (size_t at; (at = line.find("{port}")) != std::string::npos;) {
                line.replace(at, 6, std::to_string(port));
            }
        }
        return lines;
    }

    TempBase base_;
    FakeHost fake_;
    std::string scratch_;
};

class PollCycle : public PollCycleTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(PollCycle, ReportsEachMailboxAndDelivers) {
    const CycleCase& c = GetParam();
    // The server comes first because the account file needs its port, and the scripts are queued
    // before the cycle can connect.
    FakePop3Server server;
    for (const auto& script : c.scripts) {
        server.add_connection(script);
    }
    write_accounts(c.accounts, server.port());
    leave_spool_files(c.leftover_spool_files);
    poll_cycle();
    // The server may still be busy with its last step when poll_cycle returns, so its scripts are
    // waited for before the results are compared.
    for (size_t i = 0; i < c.scripts.size(); ++i) {
        EXPECT_TRUE(server.wait_finished(i)) << "connection " << i;
    }
    // One connection per script also shows that a disabled mailbox was not contacted.
    EXPECT_EQ(server.connections(), c.scripts.size());
    EXPECT_EQ(console_texts(), with_port(c.console, server.port()));
    EXPECT_EQ(fake_.jobs.size(), c.jobs);
    EXPECT_EQ(fake_.group_counters[3500], c.downloaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PollCycle, ::testing::ValuesIn(cycle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The server answers QUIT only once it has deleted the messages, which takes
// long for many: the spool files are final by then, and their delivery does
// not wait for the answer.  Its lines still come after the session's.
TEST_F(PollCycleTest, DeliveryGoesOnWhileTheServerAnswersQuit) {
    // Atomic because the script's action sets it while the server is answering, apart from the
    // thread that runs the cycle and the checks.
    std::atomic<bool> delivered_first{false};
    auto spool_files_left = [this] {
        // The search goes into subdirectories because a mailbox's spool files lie in a directory
        // of its own below the work directory.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_))
            if (entry.path().extension() == ".QDD")
                return true;
        return false;
    };
    auto wait_for_delivery = [&] {
        // Up to 500 rounds of 10 ms give the delivery about 5 seconds. If it does not come, the
        // action returns with the flag still false and the test fails instead of hanging.
        for (int i = 0; i < 500 && !delivered_first; ++i) {
            delivered_first = !spool_files_left();
            if (!delivered_first)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    FakePop3Server server;
    // The goodbye is held back until no spool file is left. A delivery that waited for the answer
    // to QUIT could not empty the directory in time, and the flag would stay false.
    server.add_connection(session_ending({{"Subject: one", "", "body"}, {"Subject: two", "", "x"}},
                                         wait_for_delivery, "+OK bye\r\n"));
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    poll_cycle();
    EXPECT_TRUE(server.wait_finished(0));
    EXPECT_TRUE(delivered_first);
    EXPECT_EQ(console_texts(), with_port({kConnect, "  - 2 messages successfully retrieved.",
                                          "  - 2 messages delivered to 'alice'."},
                                         server.port()));
    EXPECT_EQ(fake_.jobs.size(), 2u);
    EXPECT_EQ(server.lines(0).back(), "QUIT");
}

TEST_F(PollCycleTest, NoAccountFileMeansNoOutputAndNoDelivery) {
    // With a file ready to be delivered, the missing job can be put down to the missing account
    // file and not to an empty work directory.
    leave_spool_files(1);
    poll_cycle();
    EXPECT_TRUE(console_texts().empty());
    EXPECT_TRUE(fake_.jobs.empty());
}

TEST_F(PollCycleTest, UnreachableServerIsReportedAndLeftoversDelivered) {
    int port;
    {
        // The server lives just long enough to give its port. After the block it is gone, so the
        // connection attempt finds no server there.
        FakePop3Server gone;
        port = gone.port();
    }
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", port);
    leave_spool_files(1);
    poll_cycle();
    auto lines = console_texts();
    // The second line, the reason for the failed connection, has to be there but its wording is
    // not compared.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], with_port({kConnect}, port)[0]);
    EXPECT_EQ(lines[2], "  - Network error; delivering anyway.");
    EXPECT_EQ(lines[3], "  - 1 message delivered to 'alice'.");
    EXPECT_EQ(fake_.jobs.size(), 1u);
}

TEST_F(PollCycleTest, MailboxPassedOverWithoutAUsableWorkDirectory) {
    // The last path has 70 characters, one more than the 69 that are allowed, so it tests the
    // limit exactly.
    struct {
        const char* dir; // null: none set
        const char* why;
    } cases[] = {{nullptr, "no work directory is set"},
                 {"", "no work directory is set"},
                 {"/a/seventy/character/work/directory/leaves/no/room/for/the/mailboxxxxx",
                  "the work directory is longer than 69 characters"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        console_reset_for_tests();
        settings_replace_scratch_dir(c.dir);
        // No server is started for this port. The mailbox has to be passed over before a
        // connection is tried, and the expected output has no "Connecting" line.
        write_accounts("127.0.0.1,bob,pw,alice,-,110\n", 110);
        poll_cycle();
        EXPECT_EQ(console_texts(),
                  (std::vector<std::string>{std::string("18:05:09 - Mailbox 'bob' on "
                                                        "127.0.0.1:110 passed over: ") +
                                            c.why + "."}));
    }
    EXPECT_TRUE(fake_.jobs.empty());
}

// A spool file that stays after its mailbox's run (here: the host refused the
// job) is delivered by that mailbox at its next run, never by another one
// that happens to run first.
TEST_F(PollCycleTest, LeftoverSpoolFilesGoToTheNextMailbox) {
    // This definition has "-" where the other names a user, so its messages go to the address in
    // their To line. The other one delivers to dave, which makes a file that ended up with the
    // wrong mailbox easy to tell.
    const std::string distributing = "127.0.0.1,shared,pw,-,-,{port}\n";
    const std::string single_user = "127.0.0.1,bob,pw,dave,-,{port}\n";
    FakePop3Server server;
    // Three sessions in the order they come: the shared mailbox in the first cycle, then bob and
    // the shared mailbox in the second. Only the first has a message.
    server.add_connection(session_with({{"To: carol@example.test", "", "for carol"}}));
    server.add_connection(session_with({}));
    server.add_connection(session_with({}));
    fake_.local_users = {"carol@example.test", "dave"};
    // The host refuses to close its first job, number 0, so the spool file stays. The refused job
    // is still listed in jobs.
    fake_.fail_close_jobs = {0};
    write_accounts(distributing, server.port());
    poll_cycle();
    ASSERT_EQ(fake_.jobs.size(), 1u);
    // The other mailbox is put in front, so it runs first and would take the leftover file if the
    // mailboxes shared their files.
    write_accounts(single_user + distributing, server.port());
    poll_cycle();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(server.wait_finished(i)) << "connection " << i;
    }
    ASSERT_EQ(fake_.jobs.size(), 2u);
    // Job 0 was the refused attempt and bob's empty mailbox makes none, so job 1 is the second
    // try. It must go to carol and not to dave.
    EXPECT_EQ(fake_.jobs[1].recipients, std::vector<std::string>{"carol@example.test"});
    EXPECT_NE(fake_.jobs[1].data.find("for carol"), std::string::npos);
}

// The next poll writes its messages into the files the last one's delivery
// emptied: the same files, and nothing of the old messages in the new jobs.
TEST_F(PollCycleTest, TheNextPollWritesIntoTheFilesTheLastOneEmptied) {
    FakePop3Server server;
    // The old message is far longer than the new one. Were its file written over without being
    // emptied, a run of "o" would remain behind the new text, and the search for "ooo" would find
    // it.
    server.add_connection(session_with(
        {{"Subject: first", "", std::string(5000, 'o')}, {"Subject: second", "", "old body"}}));
    server.add_connection(session_with({{"Subject: third", "", "new"}}));
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    // Collects the inodes of the .QDE files and checks that they are empty. An inode stays the
    // same when a file is renamed, so it shows whether a file was used again or replaced by a new
    // one.
    auto emptied_inodes = [&] {
        std::set<uint64_t> inodes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_))
            if (entry.path().extension() == ".QDE") {
                EXPECT_EQ(entry.file_size(), 0u) << entry.path();
                struct stat st {};
                if (::stat(entry.path().c_str(), &st) == 0)
                    inodes.insert(st.st_ino);
            }
        return inodes;
    };
    poll_cycle();
    ASSERT_EQ(fake_.jobs.size(), 2u);
    std::set<uint64_t> after_first = emptied_inodes();
    // Two messages were delivered, so two emptied files must be waiting. The next poll has one
    // message and needs just one of them.
    ASSERT_EQ(after_first.size(), 2u);
    poll_cycle();
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(server.wait_finished(i)) << "connection " << i;
    ASSERT_EQ(fake_.jobs.size(), 3u);
    const std::string& third = fake_.jobs[2].data;
    EXPECT_NE(third.find("Subject: third"), std::string::npos);
    EXPECT_EQ(third.find("old body"), std::string::npos);
    EXPECT_EQ(third.find("ooo"), std::string::npos);
    // The file used by the third message has been emptied again and the other was left alone, so
    // the set has to be the same two inodes.
    EXPECT_EQ(emptied_inodes(), after_first) << "no file made, none freed";
}

// Each mailbox's spool directory is owner-only; files an older version left
// directly in the work directory still go with the next mailbox.
TEST_F(PollCycleTest, MailboxSpoolDirectoryAndOlderFiles) {
    FakePop3Server server;
    server.add_connection(session_with({{"Subject: new", "", "body"}}));
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    leave_spool_files(1);
    // The extension .QDT stands for a download that was not finished. It has to be removed without
    // delivery, which is why two jobs are expected and not three.
    std::ofstream(scratch_ + "/PHALF0.QDT") << "Subject: half\n";
    poll_cycle();
    EXPECT_TRUE(server.wait_finished(0));
    ASSERT_EQ(fake_.jobs.size(), 2u);
    std::vector<std::filesystem::path> dirs;
    // This listing does not go into subdirectories, so it shows what lies directly in the work
    // directory: the mailbox's own directory and nothing else.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_))
        dirs.push_back(entry.path());
    ASSERT_EQ(dirs.size(), 1u) << "the unfinished download and both spool files are gone";
    ASSERT_TRUE(std::filesystem::is_directory(dirs[0]));
    const std::string name = dirs[0].filename().string();
    // The directory's name is an M followed by eight more characters.
    EXPECT_EQ(name.size(), 9u);
    EXPECT_EQ(name[0], 'M');
    // The mask keeps the set-id and sticky bits as well as the nine access bits, so the mode has
    // to be exactly 0700.
    EXPECT_EQ(std::filesystem::status(dirs[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(qbtest::list_dir(dirs[0].string()).empty());
    // The mailbox's own file first, then the older one in the work directory.
    EXPECT_NE(fake_.jobs[0].data.find("Subject: new"), std::string::npos);
    EXPECT_NE(fake_.jobs[1].data.find("from an earlier run"), std::string::npos);
    EXPECT_EQ(console_texts().back(), "  - 2 messages delivered to 'alice'.");
}

// The work directory is looked through once a cycle while it holds nothing of
// an older version; a file there that the host did not take is still offered
// by the next mailbox of the same cycle.
TEST_F(PollCycleTest, AnOlderFileTheHostRefusedGoesWithTheNextMailboxOfTheCycle) {
    FakePop3Server server;
    server.add_connection(session_with({}));
    server.add_connection(session_with({}));
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n127.0.0.1,carl,pw,alice,-,{port}\n",
                   server.port());
    leave_spool_files(1);
    // The first mailbox offers the file and the host refuses the job, so the file stays. The
    // second mailbox offers it again and succeeds, which gives two jobs for one file.
    fake_.fail_close_jobs = {0};
    poll_cycle();
    EXPECT_TRUE(server.wait_finished(0));
    EXPECT_TRUE(server.wait_finished(1));
    ASSERT_EQ(fake_.jobs.size(), 2u) << "offered by both mailboxes";
    EXPECT_NE(fake_.jobs[1].data.find("from an earlier run"), std::string::npos);
    // After the second try the file must be gone; what remains are directories.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_))
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " was left";
}

// Whoever may write the work directory can swap spool files or plant links.
TEST_F(PollCycleTest, WorkDirectoryOthersCanWriteOrThatIsNoDirectoryIsRefusedByName) {
    // The two modes are 0770, writable by the group, and 01777, writable by everyone with the
    // sticky bit set. The sticky bit does not make such a directory acceptable.
    struct Case {
        const char* what;
        std::string dir;
        std::filesystem::perms mode; // none: a file, not a directory
        const char* why;
    } cases[] = {
        {"group-writable", base_.path() + "/gw", std::filesystem::perms(0770),
         "may be written by other users"},
        {"world-writable with the sticky bit", base_.path() + "/ww", std::filesystem::perms(01777),
         "may be written by other users"},
        {"a file", base_.path() + "/file", std::filesystem::perms::none, "is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        console_reset_for_tests();
        if (c.mode == std::filesystem::perms::none) {
            base_.write("file", "x");
        } else {
            std::filesystem::create_directory(c.dir);
            // The mode is set in a step of its own because create_directory is subject to the
            // umask, which could take the write bits away and spoil the case.
            std::filesystem::permissions(c.dir, c.mode);
            // A file ready for delivery lies in the refused directory, so using the directory
            // after all would show as a job at the end.
            std::ofstream(c.dir + "/PLEFT0.QDD") << "Subject: left\n\nbody\n";
        }
        settings_replace_scratch_dir(c.dir.c_str());
        write_accounts("127.0.0.1,bob,pw,alice,-,110\n", 110);
        poll_cycle();
        EXPECT_EQ(console_texts(),
                  (std::vector<std::string>{"18:05:09 - Mailbox 'bob' on 127.0.0.1:110 passed "
                                            "over: the work directory " +
                                            c.dir + " " + c.why + "."}));
    }
    EXPECT_TRUE(fake_.jobs.empty());
}

TEST_F(PollCycleTest, MissingWorkDirectoryIsCreatedOwnerOnlyAndPolled) {
    // Both "new" and "spool" are missing, so the parent has to be created as well.
    std::string dir = base_.path() + "/new/spool";
    settings_replace_scratch_dir(dir.c_str());
    FakePop3Server server;
    server.add_connection(session_with({{"Subject: one", "", "body"}}));
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    poll_cycle();
    EXPECT_TRUE(server.wait_finished(0));
    EXPECT_EQ(fake_.jobs.size(), 1u);
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    // The whole mode is compared: the owner has full access and group and others have none.
    EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(PollCycleTest, AccountFileThatCannotBeReadIsReportedOnce) {
    write_accounts("127.0.0.1,bob,pw,alice,-,110\n", 110);
    // A key file that is there but unusable stops the reader.
    base_.write("QUORBIND.KEY", "short\n");
    // Both cycles meet the same unusable key file, but the second must not repeat the warning.
    poll_cycle();
    poll_cycle();
    auto lines = console_texts();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(lines[0].rfind("Warning: mailbox definitions not read: ", 0), 0u) << lines[0];
}

} // namespace

namespace {

// A token that cannot be renewed passes its mailbox over with one console
// line naming the fix, however many cycles it lasts; nothing is sent to the
// POP3 server with the stale token or with a password in its place.
TEST_F(PollCycleTest, FailedTokenRenewalIsSaidOnceAndPassesTheMailboxOver) {
    // A running server without a script: it is there to show, by its count of 0 connections, that
    // the mailbox was not contacted.
    FakePop3Server server;
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    int dead_port;
    {
        // As the server is gone after the block, the request for a new token gets no answer, which
        // is the reason expected in the console line.
        FakePop3Server gone;
        dead_port = gone.port();
    }
    // The entry names the same host, port and user as the account file, so it applies to that
    // mailbox. Its expiry time of 1 is long past, which forces a renewal, and the renewal goes to
    // the dead port.
    base_.write("QUORBIND.LGN",
                "{\"format\":1,\"mailboxes\":[{\"host\":\"127.0.0.1\",\"port\":" +
                    std::to_string(server.port()) +
                    ",\"user\":\"bob\",\"method\":\"oauth2\",\"access_token\":\"old\","
                    "\"expires_at\":1,\"refresh_token\":\"rt\",\"provider\":{\"token_endpoint\":"
                    "\"https://127.0.0.1:" +
                    std::to_string(dead_port) + "/token\",\"client_id\":\"c\"}}]}");
    poll_cycle();
    poll_cycle();
    auto lines = console_texts();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    std::string port = std::to_string(server.port());
    // The comparison stops after "no_answer" because what follows depends on the failed
    // connection. The command for the user is looked for separately.
    EXPECT_EQ(lines[0].rfind("18:05:09 - Mailbox 'bob' on 127.0.0.1:" + port +
                                 " passed over: its access token could not be renewed (no_answer",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("run 'quorbind-accounts authorize 127.0.0.1 bob --port " + port + "'."),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(PollCycleTest, UnreadableLoginFileStopsTheCycleAndIsSaidOnce) {
    FakePop3Server server;
    write_accounts("127.0.0.1,bob,pw,alice,-,{port}\n", server.port());
    // The file is valid JSON, but its one entry has a host and nothing else, so the fault lies in
    // the entry and not in the syntax.
    base_.write("QUORBIND.LGN", "{\"format\":1,\"mailboxes\":[{\"host\":\"127.0.0.1\"}]}");
    poll_cycle();
    poll_cycle();
    auto lines = console_texts();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("QUORBIND.LGN holds an unusable mailbox entry"), std::string::npos)
        << lines[0];
    // The account line itself is complete. No connection means the cycle stopped at the login file
    // and did not fall back on the password given there.
    EXPECT_EQ(server.connections(), 0u);
}

} // namespace

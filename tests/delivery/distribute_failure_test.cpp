// What a distributing run does when a file, the host or a working file fails
// it: no message may be lost, and what stays is offered again.
#include "tests/delivery/delivery_fixture.h"

#include "delivery/distribute.h"

#include <algorithm>
#include <csignal>
#include <set>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace delivery_test {
namespace {

class DistributeFailure : public DeliveryTest {
  protected:
    void run(const char* default_user = nullptr) {
        distribute_spool_files(dir().c_str(), default_user, "", 0);
    }
    std::string kept_line(const std::string& name) {
        return "  - " + name + " kept for the next run: the host did not take its queue job.";
    }
};

const char kAbortLog[] = "9100 15 QuorbinD: failed creating queue job - aborting run.";

TEST_F(DistributeFailure, JobCreateFailureAbortsRunAndKeepsSpoolFiles) {
    write_all({{"P00010.QDD", "To: alice@example.test\n\n"},
               {"P00020.QDD", "To: bob@example.test\n\n"},
               {"P00030.QDD", "To: carol@example.test\n\n"}});
    host.fail_job_create_after = 1;
    run();
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.log_lines, std::vector<std::string>{kAbortLog});
    // The delivered one is gone; the refused one and the one never reached stay.
    EXPECT_EQ(scratch.names().size(), 2u);
    ASSERT_EQ(host.jobs[0].recipients.size(), 1u);
    EXPECT_EQ(console_text(), std::vector<std::string>{"  - 1 message delivered to '" +
                                                       host.jobs[0].recipients[0] + "'."});
}

TEST_F(DistributeFailure, JobCreateFailureStillReportsIgnored) {
    // Non-local messages never ask for a job, so they are counted whatever the order.
    write_all(
        {{"P00010.QDD", "To: x@remote.test\n\n"}, {"P00020.QDD", "To: alice@example.test\n\n"}});
    host.fail_job_create_after = 0;
    run();
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(host.log_lines, std::vector<std::string>{kAbortLog});
    EXPECT_TRUE(scratch.exists("P00020.QDD"));
    auto lines = console_text();
    if (scratch.exists("P00010.QDD")) {
        EXPECT_TRUE(lines.empty()); // the abort came first
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{"  - 1 non-local message ignored."});
    }
    EXPECT_FALSE(scratch.exists("RCPTS.QDX"));
    EXPECT_FALSE(scratch.exists("MSGIDS.QDX"));
}

#if !defined(_WIN32) // a file-size limit is how the test makes the writes fail
// A recipient file that cannot be written (its file system full) was read
// back empty: the job went to the host without recipients and the spool file
// was removed.  A file-size limit of 0 makes every write of it fail the same
// way, without a full disk.
TEST_F(DistributeFailure, RecipientFileThatCannotBeWrittenKeepsSpoolFile) {
    write_all({{"P00010.QDD", "To: alice@example.test, bob@example.test\n\nbody\n"}});
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_TRUE(host.jobs.empty()) << "no job for a message whose recipients are not known";
    EXPECT_TRUE(scratch.exists("P00010.QDD"));
    std::vector<std::string> lines = console_text();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  - P00010.QDD kept for the next run: its recipients could not be "
                             "written to RCPTS.QDX in " +
                                 dir(),
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];

    run();
    ASSERT_EQ(host.jobs.size(), 1u) << "the next run delivers it";
    EXPECT_EQ(host.jobs[0].recipients,
              (std::vector<std::string>{"alice@example.test", "bob@example.test"}));
    EXPECT_FALSE(scratch.exists("P00010.QDD"));
}
#endif

TEST_F(DistributeFailure, JobCloseFailureKeepsSpoolFile) {
    write_all({{"P00010.QDD", "To: alice@example.test\nMessage-ID: <1@x>\n\n"},
               {"P00020.QDD", "To: alice@example.test\nMessage-ID: <2@x>\n\n"}});
    host.fail_close_jobs = {0};
    run();
    ASSERT_EQ(host.jobs.size(), 2u);
    auto left = scratch.names();
    ASSERT_EQ(left.size(), 1u);
    // The refused job is the first one made; its file is the one that stays.
    const FakeJob& refused = host.jobs[0].number == 0 ? host.jobs[0] : host.jobs[1];
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.data, trace_line(host) + job_text(scratch.read(left[0])));
    // The run goes on; only the accepted job is counted.
    EXPECT_EQ(console_text(),
              (std::vector<std::string>{kept_line(left[0]),
                                        "  - 1 message delivered to 'alice@example.test'."}));
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(DistributeFailure, JobWriteFailureKeepsSpoolFile) {
    write_all({{"P00010.QDD", "To: alice@example.test\n\nbody\n"}});
    host.fail_write_jobs = {0};
    run();
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_TRUE(host.jobs[0].disposed);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"P00010.QDD"});
    EXPECT_EQ(console_text(), std::vector<std::string>{kept_line("P00010.QDD")});
}

TEST_F(DistributeFailure, KeptFileIsDeliveredByTheNextRun) {
    write_all({{"P00010.QDD", "To: alice@example.test\nMessage-ID: <1@x>\n\n"}});
    host.fail_close_jobs = {0};
    run();
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"P00010.QDD"});
    run();
    ASSERT_EQ(host.jobs.size(), 2u);
    EXPECT_TRUE(host.jobs[1].accepted);
    EXPECT_TRUE(scratch.names().empty());
}

TEST_F(DistributeFailure, SpoolFileRemovedOnlyAfterClose) {
    write_all(
        {{"P00010.QDD", "To: alice@example.test\n\n"}, {"P00020.QDD", "To: bob@example.test\n\n"}});
    std::vector<std::vector<std::string>> seen;
    std::vector<bool> own_file_there;
    host.on_job_close = [&](const FakeJob& job) {
        auto names = scratch.names();
        seen.push_back(names);
        std::string own =
            job.data.find("alice@") != std::string::npos ? "P00010.QDD" : "P00020.QDD";
        own_file_there.push_back(std::find(names.begin(), names.end(), own) != names.end());
    };
    run();
    ASSERT_EQ(seen.size(), 2u);
    // Working files beside the spool files while a job closes: both spool
    // files at the first close; at the second its own (the other one's removal
    // goes on beside the run and may not be done yet).
    EXPECT_EQ(seen[0],
              (std::vector<std::string>{"MSGIDS.QDX", "P00010.QDD", "P00020.QDD", "RCPTS.QDX"}));
    EXPECT_EQ(own_file_there, (std::vector<bool>{true, true}));
    EXPECT_TRUE(scratch.names().empty());
}

TEST_F(DistributeFailure, MessageIdFileCannotBeCreated) {
    write_all({{"P00010.QDD", "To: alice@example.test\n\n"}});
    std::filesystem::create_directory(scratch.path() / "MSGIDS.QDX");
    run();
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"MSGIDS.QDX", "P00010.QDD"}));
    EXPECT_TRUE(console_text().empty());
}

TEST_F(DistributeFailure, RecipientFileCannotBeCreated) {
    write_all({{"P00010.QDD", "To: x@remote.test\nMessage-ID: <d@x>\n\n"},
               {"P00020.QDD", "To: x@remote.test\nMessage-ID: <d@x>\n\n"}});
    std::filesystem::create_directory(scratch.path() / "RCPTS.QDX");
    run("postmaster");
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"P00010.QDD", "P00020.QDD", "RCPTS.QDX"}));
    EXPECT_TRUE(console_text().empty());
    EXPECT_TRUE(host.group_counters.empty());
}

// The recipient file serves the whole run: each message starts with it empty,
// whatever the file held before (an earlier message, or a run cut short), and
// the run leaves none behind, also when it had no spool file to read.
TEST_F(DistributeFailure, RecipientFileIsEmptyForEveryMessageAndGoesWithTheRun) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Spool> files;
        std::vector<Names> jobs; // each job's recipients; the search order is the files'
    };
    const Case cases[] = {
        {"no_spool_file", {}, {}},
        {"one_local", {{"P00010.QDD", "To: alice@example.test\n\n"}}, {{"alice@example.test"}}},
        {"local_then_nobody_then_local",
         {{"P00010.QDD", "To: alice@example.test, bob@example.test\n\n"},
          {"P00020.QDD", "To: x@remote.test\n\n"},
          {"P00030.QDD", "To: dave\n\n"}},
         {{"alice@example.test", "bob@example.test"}, {"dave"}}},
    };
    for (const auto& c : cases) {
        host.jobs.clear();
        write_all({{"RCPTS.QDX", "carol@example.test\n"}}); // left by a run cut short
        write_all(c.files);
        run();
        std::multiset<Names> got, want(c.jobs.begin(), c.jobs.end());
        for (const auto& job : host.jobs)
            got.insert(job.recipients);
        EXPECT_EQ(got, want) << c.name;
        EXPECT_TRUE(scratch.names().empty()) << c.name;
        console_reset_for_tests();
    }
}

TEST_F(DistributeFailure, UnreadableSpoolFileStays) {
    if (!scratch.write_unreadable("P00010.QDD"))
        GTEST_SKIP() << "no way to make a file unreadable here";
    run();
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"P00010.QDD"});
    EXPECT_TRUE(console_text().empty());
}

} // namespace
} // namespace delivery_test

// The queue journal: what it gives back after a restart is exactly what was
// stored and not yet marked delivered; a torn record and what follows it are
// not taken; a lost header brings records again rather than losing them.  The
// queue delivers what the journal gives back, once per Maildir.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/job_journal.h"
#include "host/maildir.h"
#include "tests/host/host_fixture.h"

namespace {

using hosttest::list_dir;
using hosttest::read_file;
using hosttest::write_file;
using qhost::JobJournal;
using qhost::JournalRecord;

JournalRecord record_of(int i) {
    JournalRecord r;
    r.id = "job-" + std::to_string(i);
    r.sender = "s" + std::to_string(i) + "@remote.example";
    r.maildir_name = "1700000000.M1P2Q" + std::to_string(i) + ".mx.example.org";
    r.recipients = {"alice", "bob@example.org"};
    r.data = "Subject: " + std::to_string(i) + "\r\n\r\nbody\0with\r\nbytes " + std::to_string(i);
    r.data += std::string(1, '\0') + "\xff end " + std::to_string(i) + "\n";
    return r;
}

// Written and synced, as a close stores it: its number, or 0.
uint64_t append(JobJournal& journal, JournalRecord& r) {
    uint64_t seq = journal.write(r);
    return seq != 0 && journal.sync_through(seq) ? seq : 0;
}

void overwrite(const std::string& path, off_t at, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Where a record's data lies in the file (its text is stored as given).
off_t offset_of(const std::string& path, const std::string& data) {
    std::string text = read_file(path);
    size_t at = text.find(data);
    return at == std::string::npos ? -1 : static_cast<off_t>(at);
}

enum class Damage { NONE, TEAR_RECORD, LOSE_HEADER };

struct ReplayCase {
    const char* name;
    int appended;
    int marked; // mark_delivered up to this sequence number; 0: none
    Damage damage;
    int damaged; // the record torn
    std::vector<int> pending;
};

class JobJournalReplay : public ::testing::TestWithParam<ReplayCase> {
  protected:
    void SetUp() override { dir = hosttest::make_temp_dir(); }
    void TearDown() override { hosttest::remove_tree(dir); }
    std::string dir;
};

TEST_P(JobJournalReplay, GivesBackWhatIsStoredAndNotMarked) {
    const ReplayCase& c = GetParam();
    std::string path = dir + "/journal";
    {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        std::string error;
        ASSERT_TRUE(journal.open(path, &pending, &error)) << error;
        EXPECT_TRUE(pending.empty());
        for (int i = 1; i <= c.appended; i++) {
            JournalRecord r = record_of(i);
            ASSERT_EQ(append(journal, r), static_cast<uint64_t>(i));
        }
        if (c.marked > 0) {
            ASSERT_TRUE(journal.mark_delivered(static_cast<uint64_t>(c.marked)));
        }
    }
    if (c.damage == Damage::TEAR_RECORD) {
        off_t at = offset_of(path, record_of(c.damaged).data);
        ASSERT_GE(at, 0);
        overwrite(path, at + 3, "#");
    } else if (c.damage == Damage::LOSE_HEADER) {
        overwrite(path, 0, std::string(24, 'x'));
    }
    JobJournal again;
    std::vector<JournalRecord> pending;
    std::string error;
    ASSERT_TRUE(again.open(path, &pending, &error)) << error;
    ASSERT_EQ(pending.size(), c.pending.size());
    for (size_t i = 0; i < pending.size(); i++) {
        JournalRecord want = record_of(c.pending[i]);
        EXPECT_EQ(pending[i].seq, static_cast<uint64_t>(c.pending[i]));
        EXPECT_EQ(pending[i].id, want.id);
        EXPECT_EQ(pending[i].sender, want.sender);
        EXPECT_EQ(pending[i].maildir_name, want.maildir_name);
        EXPECT_EQ(pending[i].recipients, want.recipients);
        EXPECT_EQ(pending[i].data, want.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journal, JobJournalReplay,
    ::testing::Values(ReplayCase{"nothing_marked", 3, 0, Damage::NONE, 0, {1, 2, 3}},
                      ReplayCase{"some_marked", 3, 2, Damage::NONE, 0, {3}},
                      ReplayCase{"all_marked", 3, 3, Damage::NONE, 0, {}},
                      ReplayCase{"last_record_torn", 3, 0, Damage::TEAR_RECORD, 3, {1, 2}},
                      ReplayCase{"middle_record_torn", 3, 0, Damage::TEAR_RECORD, 2, {1}},
                      ReplayCase{"header_lost", 3, 2, Damage::LOSE_HEADER, 0, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Closes on several threads write their records and wait for syncs they share:
// every record gets its own number, each writer's in the order it wrote them,
// and after a restart every one comes back whole, in number order.
TEST(JobJournalConcurrency, WritersOnManyThreadsHaveEveryRecordStoredOnce) {
    std::string dir = hosttest::make_temp_dir();
    std::string path = dir + "/journal";
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::vector<std::pair<uint64_t, int>>> stored(kThreads); // seq, record
    {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        std::string error;
        ASSERT_TRUE(journal.open(path, &pending, &error)) << error;
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; t++) {
            writers.emplace_back([&journal, &stored, t] {
                for (int i = 0; i < kEach; i++) {
                    int n = t * kEach + i + 1;
                    JournalRecord r = record_of(n);
                    uint64_t seq = journal.write(r);
                    if (seq != 0 && journal.sync_through(seq))
                        stored[t].emplace_back(seq, n);
                }
            });
        }
        for (auto& w : writers)
            w.join();
    }
    std::map<uint64_t, int> by_seq;
    for (const auto& mine : stored) {
        ASSERT_EQ(mine.size(), static_cast<size_t>(kEach));
        for (size_t i = 1; i < mine.size(); i++)
            EXPECT_LT(mine[i - 1].first, mine[i].first);
        for (const auto& [seq, n] : mine)
            EXPECT_TRUE(by_seq.emplace(seq, n).second) << "number given twice: " << seq;
    }
    JobJournal again;
    std::vector<JournalRecord> pending;
    std::string error;
    ASSERT_TRUE(again.open(path, &pending, &error)) << error;
    ASSERT_EQ(pending.size(), by_seq.size());
    size_t k = 0;
    for (const auto& [seq, n] : by_seq) {
        EXPECT_EQ(pending[k].seq, seq);
        EXPECT_EQ(pending[k].id, record_of(n).id);
        EXPECT_EQ(pending[k].data, record_of(n).data);
        k++;
    }
    hosttest::remove_tree(dir);
}

// Once everything is delivered the space is used again from the start, the
// file does not grow, and the older records behind the new one never come back.
TEST(JobJournalSpace, IsReusedOnceEverythingIsDelivered) {
    std::string dir = hosttest::make_temp_dir();
    std::string path = dir + "/journal";
    struct stat before {
    }, after{};
    {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        std::string error;
        ASSERT_TRUE(journal.open(path, &pending, &error)) << error;
        for (int i = 1; i <= 3; i++) {
            JournalRecord r = record_of(i);
            ASSERT_NE(append(journal, r), 0u);
        }
        ASSERT_TRUE(journal.mark_delivered(3));
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        JournalRecord r = record_of(4);
        ASSERT_EQ(append(journal, r), 4u);
    }
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_LT(offset_of(path, record_of(4).data), offset_of(path, record_of(2).data));
    JobJournal again;
    std::vector<JournalRecord> pending;
    std::string error;
    ASSERT_TRUE(again.open(path, &pending, &error)) << error;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].seq, 4u);
    EXPECT_EQ(pending[0].data, record_of(4).data);
    hosttest::remove_tree(dir);
}

// Restarts with everything delivered leave the header as it was; the records
// written after them, over the old ones, are the ones given back.
TEST(JobJournalSpace, RestartsWithNothingPendingKeepTheMarkAndTheNewRecords) {
    std::string dir = hosttest::make_temp_dir();
    std::string path = dir + "/journal";
    auto reopen = [&path](std::vector<JournalRecord>* pending, JobJournal* journal) {
        std::string error;
        ASSERT_TRUE(journal->open(path, pending, &error)) << error;
    };
    {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        reopen(&pending, &journal);
        for (int i = 1; i <= 3; i++) {
            JournalRecord r = record_of(i);
            ASSERT_NE(append(journal, r), 0u);
        }
        ASSERT_TRUE(journal.mark_delivered(3));
    }
    std::string header = read_file(path).substr(0, 24);
    for (int restart = 0; restart < 2; restart++) {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        reopen(&pending, &journal);
        EXPECT_TRUE(pending.empty()) << "restart " << restart;
    }
    EXPECT_EQ(read_file(path).substr(0, 24), header);
    {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        reopen(&pending, &journal);
        for (int i = 4; i <= 5; i++) {
            JournalRecord r = record_of(i);
            ASSERT_EQ(append(journal, r), static_cast<uint64_t>(i));
        }
    }
    JobJournal again;
    std::vector<JournalRecord> pending;
    reopen(&pending, &again);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].seq, 4u);
    EXPECT_EQ(pending[1].data, record_of(5).data);
    hosttest::remove_tree(dir);
}

// A base directory whose journal holds records that were stored but whose
// Maildir copies may or may not have arrived before the host stopped.
class QueueReplay : public hosttest::HostFixture {
  protected:
    void SetUp() override {
        base = hosttest::make_temp_dir();
        write_file(base + "/QUORBIN.INI",
                   "[GENERAL]\nHOSTNAME: mx.example.org\nLOCAL_USERS: alice, bob\n"
                   "LOCAL_DOMAINS: example.org\n");
        ::mkdir((base + "/queue").c_str(), 0700);
    }
    void store(const std::vector<JournalRecord>& records) {
        JobJournal journal;
        std::vector<JournalRecord> pending;
        std::string error;
        ASSERT_TRUE(journal.open(base + "/queue/journal", &pending, &error)) << error;
        for (auto r : records)
            ASSERT_NE(append(journal, r), 0u);
    }
    void start() {
        host = std::make_unique<qhost::HostServices>();
        ASSERT_TRUE(qhost::open_host_services(*host, base, false));
        qhost::install_host_services(host.get());
    }
    void restart() {
        qhost::install_host_services(nullptr);
        host.reset();
        start();
    }
    std::vector<std::string> mail_of(const std::string& user) {
        std::vector<std::string> texts;
        for (const auto& name : list_dir(base + "/mail/" + user + "/new"))
            texts.push_back(read_file(base + "/mail/" + user + "/new/" + name));
        return texts;
    }
};

struct QueueReplayCase {
    const char* name;
    bool alice_copy_arrived; // the first copy was in new/ before the stop
    std::vector<std::string> recipients;
    std::vector<std::string> alice, bob;
    size_t held;
};

class QueueReplayCases : public QueueReplay,
                         public ::testing::WithParamInterface<QueueReplayCase> {};

TEST_P(QueueReplayCases, DeliversEachStoredJobOncePerMailbox) {
    const QueueReplayCase& c = GetParam();
    JournalRecord r;
    r.id = "100-1-1";
    r.sender = "s@remote.example";
    r.maildir_name = "1700000000.M5P6Q7.mx.example.org";
    r.recipients = c.recipients;
    r.data = "Subject: stored\r\n\r\nonce\r\n";
    store({r});
    if (c.alice_copy_arrived) {
        std::string user = base + "/mail/alice";
        for (const char* sub : {"", "/tmp", "/new", "/cur"})
            ::mkdir((user + sub).c_str(), 0700);
        write_file(user + "/new/" + qhost::maildir_copy_name(r.maildir_name, 0), r.data);
    }
    start();
    EXPECT_EQ(mail_of("alice"), c.alice);
    EXPECT_EQ(mail_of("bob"), c.bob);
    EXPECT_EQ(list_dir(base + "/queue/held").size(), c.held);
    // Delivered again and marked: a further start brings nothing more.
    restart();
    EXPECT_EQ(mail_of("alice"), c.alice);
    EXPECT_EQ(mail_of("bob"), c.bob);
    EXPECT_TRUE(list_dir(base + "/queue/tmp").empty());
}

const std::vector<std::string> kOnce = {"Subject: stored\r\n\r\nonce\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Journal, QueueReplayCases,
    ::testing::Values(
        QueueReplayCase{"no_copy_arrived", false, {"alice", "Bob@example.org"}, kOnce, kOnce, 0},
        QueueReplayCase{"first_copy_arrived", true, {"alice", "bob"}, kOnce, kOnce, 0},
        QueueReplayCase{"named_twice", true, {"alice", "ALICE@example.org"}, kOnce, {}, 0},
        // held: the envelope and the data
        QueueReplayCase{"non_local_is_held", false, {"alice", "x@far.example"}, kOnce, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A job closed through the journal is marked delivered once its copies are
// synced, so the next start delivers nothing again.
TEST_F(QueueReplay, ClosedJobsAreNotDeliveredAgainAfterARestart) {
    start();
    qhost::build_host_record(&record);
    for (int i = 0; i < 5; i++) {
        void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r", 0, 0x10000);
        ASSERT_NE(job, nullptr);
        slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, "alice");
        slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "m\r\n");
        EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job), 1);
        slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
    }
    EXPECT_EQ(mail_of("alice").size(), 5u);
    restart();
    EXPECT_EQ(mail_of("alice").size(), 5u);
}

} // namespace

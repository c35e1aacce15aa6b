// Queue jobs: delivered into Maildirs byte for byte, or held, never dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/fakes/tmpfs_mount.h"
#include "tests/host/host_fixture.h"

namespace {

// A read-only file system of its own at a directory, for as long as it lives:
// what a Maildir on a disk that failed looks like.
class ReadOnlyDisk : public qbtest::TmpfsMount {
  public:
    explicit ReadOnlyDisk(std::string path)
        : qbtest::TmpfsMount(std::move(path), MS_RDONLY, "size=64k") {}
};

using hosttest::exists;
using hosttest::HostFixture;
using hosttest::list_dir;
using hosttest::read_file;

class JobQueueTest : public HostFixture {
  protected:
    void SetUp() override {
        open_host("[GENERAL]\nHOSTNAME: mx.example.org\nLOCAL_USERS: alice, bob\n"
                  "LOCAL_DOMAINS: example.org\n");
    }

    // Runs one job the way the module does; returns host_job_close's result.
    int run_job(const char* sender, const std::vector<std::string>& recipients,
                const std::vector<std::string>& pieces) {
        void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, sender, 0, 0x10000);
        EXPECT_NE(job, nullptr);
        if (job == nullptr)
            return -1;
        for (const auto& r : recipients)
            slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, r.c_str());
        for (const auto& p : pieces)
            slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, p.c_str());
        int closed = slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job);
        slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
        return closed;
    }

    std::vector<std::string> delivered(const std::string& user) {
        std::vector<std::string> texts;
        for (const auto& name : list_dir(base + "/mail/" + user + "/new"))
            texts.push_back(read_file(base + "/mail/" + user + "/new/" + name));
        return texts;
    }

    std::vector<std::string> held_files(const std::string& ext) {
        std::vector<std::string> out;
        for (const auto& name : list_dir(base + "/queue/held"))
            if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
                out.push_back(base + "/queue/held/" + name);
        return out;
    }

    std::vector<std::string> queue_log_lines() {
        std::vector<std::string> lines;
        std::string text = read_file(base + "/queue.log"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        EXPECT_TRUE(line.empty()) << "queue.log ends without a line end";
        return lines;
    }
};

// What the Maildir holds of the interface's text: CR LF as LF, wherever the
// writes split it, and everything else as it was written.
std::string lf_text(const std::string& crlf) {
    std::string out;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')
            continue;
        out += crlf[i];
    }
    return out;
}

// Line ends of both kinds, 8-bit bytes and pieces that are not whole lines must
// arrive as they were written, CR LF as LF; a large message crosses the
// in-memory buffer and then goes to its file in several pieces.
TEST_F(JobQueueTest, DeliversTheDataByteForByte) {
    std::vector<std::string> pieces = {"Received: from POP3D by mx; date\r\n",
                                       "Subject: caf\xc3\xa9 \xff\xfe\n", "\n",
                                       "body without line end", " continued\r\n.\r\n..dots\n"};
    std::string big_line(1000, 'x');
    big_line += "\r\n";
    for (int i = 0; i < 700; ++i)
        pieces.push_back(big_line);
    std::string written;
    for (const auto& p : pieces)
        written += p;
    const std::string expected = lf_text(written);

    ASSERT_EQ(run_job("sender@remote.example", {"alice"}, pieces), 1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{expected});
    EXPECT_TRUE(list_dir(base + "/mail/alice/tmp").empty());
    EXPECT_TRUE(exists(base + "/mail/alice/cur"));
    EXPECT_TRUE(list_dir(base + "/queue/tmp").empty());
    std::vector<std::string> log = queue_log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"sender\":\"sender@remote.example\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"bytes\":" + std::to_string(expected.size())), std::string::npos);
    EXPECT_NE(log[0].find("\"status\":\"delivered\""), std::string::npos);
    EXPECT_NE(log[0].find("\"held\":null"), std::string::npos);
}

struct LineEndCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string stored;
};

class JobLineEnds : public JobQueueTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(JobLineEnds, MixedLineEndsInMaildir) {
    ASSERT_EQ(run_job("s@r.example", {"alice"}, GetParam().pieces), 1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{GetParam().stored});
}

const LineEndCase kLineEndCases[] = {
    {"CrLfBecomesLf", {"a\r\nb\r\n"}, "a\nb\n"},
    {"LfStays", {"a\nb\n"}, "a\nb\n"},
    {"CrLfSplitBetweenWrites", {"a\r", "\nb\r", "\n"}, "a\nb\n"},
    {"EmptyWriteBetweenCrAndLf", {"a\r", "", "\nb\n"}, "a\nb\n"},
    {"LoneCrStays", {"a\rb\r\n"}, "a\rb\n"},
    {"LoneCrAtTheEndOfAWrite", {"a\r", "b\n"}, "a\rb\n"},
    {"CrAtTheEndOfTheData", {"a\r\nb\r"}, "a\nb\r"},
    {"CrCrLf", {"a\r\r\n"}, "a\r\n"},
    {"HeldCrThenCrLf", {"a\r", "\r\nb\n"}, "a\r\nb\n"},
    {"OnlyLineEnds", {"\r\n\r\n", "\r", "\n"}, "\n\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Writes, JobLineEnds, ::testing::ValuesIn(kLineEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobQueueTest, TwoUsersEachGetTheirOwnCopy) {
    ASSERT_EQ(run_job("<>", {"alice@example.org", "Bob@Example.Org"}, {"Subject: hi\r\n\r\nx\r\n"}),
              1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{"Subject: hi\n\nx\n"});
    EXPECT_EQ(delivered("bob"), std::vector<std::string>{"Subject: hi\n\nx\n"});
    std::string a = list_dir(base + "/mail/alice/new").at(0);
    std::string b = list_dir(base + "/mail/bob/new").at(0);
    EXPECT_NE(a, b);
    EXPECT_NE(a.find("mx.example.org"), std::string::npos) << a;
    // Separate files, not one file under two names: a change in one mailbox
    // must not show in the other.
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::stat((base + "/mail/alice/new/" + a).c_str(), &sa), 0);
    ASSERT_EQ(::stat((base + "/mail/bob/new/" + b).c_str(), &sb), 0);
    EXPECT_NE(sa.st_ino, sb.st_ino);
    EXPECT_EQ(sa.st_mode & 0777, 0600u);
}

TEST_F(JobQueueTest, AUserNamedTwiceGetsOneCopy) {
    ASSERT_EQ(run_job("s@r.example", {"alice@example.org", "ALICE", "alice"}, {"m\n"}), 1);
    EXPECT_EQ(delivered("alice").size(), 1u);
}

TEST_F(JobQueueTest, ManyJobsGetUniqueNames) {
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(run_job("s@r.example", {"bob"}, {"message " + std::to_string(i) + "\n"}), 1);
    EXPECT_EQ(delivered("bob").size(), 50u);
    EXPECT_EQ(queue_log_lines().size(), 50u);
}

// The module closes several jobs at once, each on its own thread: every one is
// stored and delivered once, logged once, and nothing of them comes back when
// the host starts again (the journal's marks cover all).
TEST_F(JobQueueTest, ConcurrentClosesEachDeliverOnceAndNothingComesBack) {
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> closers;
    std::atomic<int> stored{0};
    for (int t = 0; t < kThreads; t++) {
        closers.emplace_back([this, t, &stored] {
            for (int i = 0; i < kEach; i++) {
                std::string body = "Subject: " + std::to_string(t * kEach + i) + "\r\n\r\nx\r\n";
                if (run_job("s@remote.example", {"alice"}, {body}) == 1)
                    stored++;
            }
        });
    }
    for (auto& c : closers)
        c.join();
    EXPECT_EQ(stored.load(), kThreads * kEach);
    std::set<std::string> texts;
    for (const auto& text : delivered("alice"))
        texts.insert(text);
    EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(delivered("alice").size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(queue_log_lines().size(), static_cast<size_t>(kThreads * kEach));
    restart_host();
    EXPECT_EQ(delivered("alice").size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(log_text().find("delivered again"), std::string::npos) << log_text();
}

TEST_F(JobQueueTest, NonLocalRecipientIsHeldWithEnvelopeAndLogLine) {
    ASSERT_EQ(
        run_job("sender@remote.example", {"carol@elsewhere.example"}, {"Subject: x\r\n", "y\r\n"}),
        1);
    std::vector<std::string> eml = held_files(".eml"), env = held_files(".env");
    ASSERT_EQ(eml.size(), 1u);
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(read_file(eml[0]), "Subject: x\ny\n");
    std::string envelope = read_file(env[0]);
    EXPECT_NE(envelope.find("\"sender\": \"sender@remote.example\""), std::string::npos)
        << envelope;
    EXPECT_NE(envelope.find("\"address\": \"carol@elsewhere.example\""), std::string::npos);
    EXPECT_NE(envelope.find("not a local address"), std::string::npos);
    std::string log = log_text();
    EXPECT_NE(log.find("held"), std::string::npos) << log;
    EXPECT_NE(log.find("carol@elsewhere.example"), std::string::npos) << log;
    std::vector<std::string> lines = queue_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"status\":\"held\""), std::string::npos) << lines[0];
    EXPECT_TRUE(list_dir(base + "/queue/tmp").empty());
}

TEST_F(JobQueueTest, MixedRecipientsDeliverTheLocalAndHoldTheRest) {
    ASSERT_EQ(run_job("s@r.example", {"alice", "dave@example.org"}, {"data\n"}), 1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{"data\n"});
    ASSERT_EQ(held_files(".env").size(), 1u);
    std::string envelope = read_file(held_files(".env")[0]);
    EXPECT_NE(envelope.find("dave@example.org"), std::string::npos);
    EXPECT_EQ(envelope.find("\"address\": \"alice\""), std::string::npos) << envelope;
    EXPECT_NE(queue_log_lines().at(0).find("\"status\":\"partly held\""), std::string::npos);
}

TEST_F(JobQueueTest, JobWithoutRecipientsIsHeld) {
    ASSERT_EQ(run_job("s@r.example", {}, {"orphan\n"}), 1);
    ASSERT_EQ(held_files(".eml").size(), 1u);
    EXPECT_EQ(read_file(held_files(".eml")[0]), "orphan\n");
}

// A job that no Maildir could take was held, and close said it was stored:
// the module removed its spool file and reported it delivered.  Refused, it
// stays with the module, which offers it again once the Maildir can take it.
TEST_F(JobQueueTest, MaildirFailureRefusesTheJobSoTheModuleKeepsIt) {
    {
        ReadOnlyDisk disk(base + "/mail");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a read-only tmpfs (" << disk.why() << ")";
        EXPECT_EQ(run_job("s@r.example", {"alice", "carol@elsewhere.example"}, {"keep me\n"}), 0);
        EXPECT_TRUE(held_files(".eml").empty());
        EXPECT_TRUE(list_dir(base + "/queue/tmp").empty());
        std::string log = log_text();
        EXPECT_NE(log.find("refused, the module keeps the message"), std::string::npos) << log;
        EXPECT_NE(log.find("Read-only file system"), std::string::npos) << log;
        EXPECT_NE(queue_log_lines().at(0).find("\"status\":\"refused\""), std::string::npos);
    }
    ASSERT_EQ(run_job("s@r.example", {"alice"}, {"keep me\n"}), 1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{"keep me\n"});
}

// Once one Maildir has its copy, offering the job again would deliver that
// copy twice: the recipients left are held, to be tried again.
TEST_F(JobQueueTest, MaildirFailureAfterAnotherCopyHoldsTheRest) {
    ::mkdir((base + "/mail").c_str(), 0700);
    ReadOnlyDisk disk(base + "/mail/bob");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a read-only tmpfs (" << disk.why() << ")";
    ASSERT_EQ(run_job("s@r.example", {"alice", "bob"}, {"keep me\n"}), 1);
    EXPECT_EQ(delivered("alice"), std::vector<std::string>{"keep me\n"});
    ASSERT_EQ(held_files(".eml").size(), 1u);
    EXPECT_EQ(read_file(held_files(".eml")[0]), "keep me\n");
    std::string envelope = read_file(held_files(".env")[0]);
    EXPECT_NE(envelope.find("delivery to bob failed"), std::string::npos) << envelope;
    EXPECT_EQ(envelope.find("\"alice\""), std::string::npos) << envelope;
}

// Something else where a Maildir must be (a file, a link) is no disk that
// may have room later: the job is held for the administrator, not refused.
TEST_F(JobQueueTest, SomethingInTheMaildirsPlaceHoldsTheJob) {
    ::mkdir((base + "/mail").c_str(), 0700);
    hosttest::write_file(base + "/mail/alice", "not a directory");
    ASSERT_EQ(run_job("s@r.example", {"alice"}, {"keep me\n"}), 1);
    ASSERT_EQ(held_files(".eml").size(), 1u);
    EXPECT_EQ(read_file(held_files(".eml")[0]), "keep me\n");
    EXPECT_NE(read_file(held_files(".env")[0]).find("delivery to alice failed"), std::string::npos);
}

// The host holds a Maildir's folders open between jobs: a link that takes the
// Maildir's place meanwhile must not carry the next message to where it
// points, whether the folders held or a new look at the Maildir decides it.
TEST_F(JobQueueTest, AMaildirReplacedByALinkBetweenJobsIsNotDeliveredThrough) {
    ASSERT_EQ(run_job("s@r.example", {"alice"}, {"first\n"}), 1);
    const std::string elsewhere = base + "/elsewhere";
    for (const char* sub : {"", "/tmp", "/new", "/cur"})
        ASSERT_EQ(::mkdir((elsewhere + sub).c_str(), 0700), 0);
    ASSERT_EQ(::rename((base + "/mail/alice").c_str(), (base + "/alice.moved").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/mail/alice").c_str()), 0);
    ASSERT_EQ(run_job("s@r.example", {"alice"}, {"second\n"}), 1);
    EXPECT_TRUE(list_dir(elsewhere + "/new").empty()) << "delivered through the link";
    EXPECT_TRUE(list_dir(elsewhere + "/tmp").empty()) << "written through the link";
}

// One job for many local users: each gets a copy, and the host does not keep a
// Maildir open for every one of them (a distribution to a few hundred users
// would otherwise run the process out of descriptors).
class JobQueueManyUsers : public JobQueueTest {
  protected:
    static constexpr int kUsers = 300;
    void SetUp() override {
        std::string users;
        for (int i = 0; i < kUsers; i++)
            users += (i ? ", u" : "u") + std::to_string(i);
        open_host("[GENERAL]\nHOSTNAME: mx.example.org\nLOCAL_USERS: " + users +
                  "\nLOCAL_DOMAINS: example.org\n");
    }
    static size_t open_descriptors() { return list_dir("/proc/self/fd").size(); }
};

TEST_F(JobQueueManyUsers, EachGetsACopyWithoutADescriptorHeldForEach) {
    std::vector<std::string> recipients;
    for (int i = 0; i < kUsers; i++)
        recipients.push_back("u" + std::to_string(i) + "@example.org");
    size_t before = open_descriptors();
    ASSERT_EQ(run_job("s@r.example", recipients, {"to all\n"}), 1);
    for (int i = 0; i < kUsers; i++)
        ASSERT_EQ(delivered("u" + std::to_string(i)), std::vector<std::string>{"to all\n"}) << i;
    EXPECT_LT(open_descriptors(), before + kUsers) << "a Maildir held open for every user";
}

// When neither a Maildir nor the held queue can take it, close says so and the
// data stays in the queue's own directory.
TEST_F(JobQueueTest, NowhereToStoreReportsFailureAndKeepsTheData) {
    ::mkdir((base + "/queue").c_str(), 0700);
    hosttest::write_file(base + "/queue/held", "blocks the held queue");
    ASSERT_EQ(run_job("s@r.example", {"carol@elsewhere.example"}, {"last copy\n"}), 0);
    std::vector<std::string> kept = list_dir(base + "/queue/tmp");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(base + "/queue/tmp/" + kept[0]), "last copy\n");
    EXPECT_NE(log_text().find("could not be held"), std::string::npos);
    EXPECT_NE(queue_log_lines().at(0).find("\"status\":\"failed\""), std::string::npos);
}

TEST_F(JobQueueTest, DisposedWithoutCloseLeavesNothing) {
    void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r", 0, 0x10000);
    ASSERT_NE(job, nullptr);
    slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, "alice");
    slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "abandoned\n");
    slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
    EXPECT_TRUE(list_dir(base + "/queue/tmp").empty());
    EXPECT_TRUE(delivered("alice").empty());
}

TEST_F(JobQueueTest, HandlesTheHostDidNotGiveAreRefused) {
    int not_a_job = 0;
    EXPECT_EQ(slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(&not_a_job, "x"), 0);
    EXPECT_EQ(slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(&not_a_job, "alice"), 0);
    EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(&not_a_job), 0);
    slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(&not_a_job);
    EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(nullptr), 0);
    EXPECT_EQ(not_a_job, 0);
}

TEST_F(JobQueueTest, ClosedJobTakesNoMoreDataAndClosesOnce) {
    void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r", 0, 0x10000);
    ASSERT_NE(job, nullptr);
    slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, "bob");
    slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "once\n");
    EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job), 1);
    EXPECT_EQ(slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "late\n"), 0);
    EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job), 0);
    slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
    EXPECT_EQ(delivered("bob"), std::vector<std::string>{"once\n"});
}

TEST_F(JobQueueTest, NoNewJobsAfterShutdownBegan) {
    host->queue->refuse_new_jobs();
    EXPECT_EQ(slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r", 0, 0x10000), nullptr);
}

} // namespace

// Held jobs tried again: on their schedule only when the reason was temporary,
// served recipients leaving the envelope, and a job given up after five days.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

#include "host/held_queue.h"
#include "tests/host/host_fixture.h"

namespace {

using hosttest::HostFixture;
using hosttest::list_dir;
using hosttest::read_file;

// Closes a job through the host record while a plain file blocks alice's Maildir, then hands the
// queue chosen times, so no test has to wait for the clock. The id of the held job leads to its
// envelope, which is read back after an attempt to see who is left, how many attempts were made
// and when the next one is due. SetUp has to make the mail directory before the blocking file can
// be written in it, and a delivery to alice can succeed only after mend_alice has removed that
// file.
class HeldRetry : public HostFixture {
  protected:
    void SetUp() override {
        open_host("[GENERAL]\nHOSTNAME: mx.example.org\nLOCAL_USERS: alice, bob\n");
        ::mkdir((base + "/mail").c_str(), 0700);
    }

    // A job for bob and the recipients while alice's Maildir cannot be made:
    // bob's copy delivered, the rest held (a job that no Maildir took at all
    // is refused, and stays with the module instead).
    std::string hold_with_broken_alice(const std::vector<std::string>& recipients) {
        // A plain file with the user's name keeps the directories of a Maildir from being made
        // there, and unlinking it is enough to clear the fault.
        hosttest::write_file(base + "/mail/alice", "in the way");
        void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r.example", 0, 0x10000);
        slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, "bob");
        for (const auto& r : recipients)
            slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, r.c_str());
        slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "Subject: x\n\nretry me\n");
        // Close reports 1 although some recipients were not served: bob has his copy and the queue
        // has taken over the rest. The job handle still has to be disposed of afterwards.
        EXPECT_EQ(slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job), 1);
        slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
        auto ids = qhost::list_held_jobs(held());
        // This check does not stop the function, so the return below has to handle an empty list
        // itself before it takes the first id.
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? "" : ids[0];
    }
    void mend_alice() { ::unlink((base + "/mail/alice").c_str()); }
    std::string held() const { return base + "/queue/held"; }
    qhost::HeldJob envelope(const std::string& id) {
        qhost::HeldJob job;
        std::string error;
        EXPECT_TRUE(qhost::read_held_job(held(), id, &job, &error)) << error;
        return job;
    }
    // Before the first delivery there is no new directory, and that counts as no messages.
    size_t alice_messages() { return list_dir(base + "/mail/alice/new").size(); }
};

TEST_F(HeldRetry, TemporaryFailureIsTriedWhenDueAndNotBefore) {
    // Taken before the job is held, so the first retry time, at least 60 seconds after the hold,
    // cannot fall below now + 60 even if the clock moves on in between.
    std::time_t now = std::time(nullptr);
    std::string id = hold_with_broken_alice({"alice", "carol@far.example"});
    qhost::HeldJob job = envelope(id);
    ASSERT_EQ(job.recipients.size(), 2u);
    EXPECT_TRUE(job.recipients[0].temporary) << "a Maildir failure passes";
    EXPECT_FALSE(job.recipients[1].temporary) << "a non-local address does not";
    EXPECT_GE(job.next_attempt, now + 60);
    mend_alice();
    // One second early, no job is tried. The result counts jobs tried, not copies delivered: the
    // next test gets 1 for attempts that fail.
    EXPECT_EQ(host->queue->retry_due(job.next_attempt - 1), 0);
    EXPECT_EQ(alice_messages(), 0u);
    EXPECT_EQ(host->queue->retry_due(job.next_attempt), 1);
    EXPECT_EQ(alice_messages(), 1u);
    qhost::HeldJob after = envelope(id);
    ASSERT_EQ(after.recipients.size(), 1u) << "alice left the envelope once served";
    EXPECT_EQ(after.recipients[0].address, "carol@far.example");
    // A next_attempt of 0 takes the job off the schedule, so even a call a day later leaves it
    // alone and carol's address simply stays in the envelope.
    EXPECT_EQ(after.next_attempt, 0) << "nothing temporary is left to try";
    EXPECT_EQ(host->queue->retry_due(job.next_attempt + 86400), 0);
    EXPECT_EQ(alice_messages(), 1u) << "never delivered twice";
}

TEST_F(HeldRetry, EachFailedAttemptWaitsLongerUpToAnHourThenGivesUp) {
    std::string id = hold_with_broken_alice({"alice"});
    qhost::HeldJob job = envelope(id);
    std::vector<int64_t> waits;
    int64_t at = job.next_attempt;
    for (int i = 0; i < 8; ++i) {
        // Each call is given exactly the due time as its clock, so the difference to the new due
        // time is the whole wait.
        ASSERT_EQ(host->queue->retry_due(at), 1);
        int64_t next = envelope(id).next_attempt;
        waits.push_back(next - at);
        at = next;
    }
    // The first wait of 60 seconds doubles with each failure: 120, 240 and so on to 1920. The next
    // would be 3840 and is cut to 3600.
    EXPECT_EQ(waits, (std::vector<int64_t>{120, 240, 480, 960, 1920, 3600, 3600, 3600}));
    // The delivery tried at close counts as the first attempt, so eight retries make nine. The one
    // below is the tenth, the number named in the reason.
    EXPECT_EQ(envelope(id).attempts, 9);
    // The waits so far add up to about four hours, so the job is long due at this time and its age
    // is what ends the retries.
    ASSERT_EQ(host->queue->retry_due(job.first_held + qhost::kHeldGiveUpSeconds), 1);
    qhost::HeldJob given_up = envelope(id);
    ASSERT_EQ(given_up.recipients.size(), 1u);
    // Giving up clears only the temporary mark. The recipient and the message stay held, which is
    // what lets the retry by hand below deliver them.
    EXPECT_FALSE(given_up.recipients[0].temporary);
    EXPECT_NE(given_up.recipients[0].reason.find("given up after 10 attempts"), std::string::npos)
        << given_up.recipients[0].reason;
    EXPECT_EQ(given_up.next_attempt, 0);
    // The administrator can still send it, every recipient included.
    mend_alice();
    auto r = host->queue->retry_held(id, true);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.delivered, 1);
    EXPECT_TRUE(r.still_held.empty());
    EXPECT_TRUE(qhost::list_held_jobs(held()).empty());
    EXPECT_TRUE(list_dir(held()).size() <= 1u) << "only the lock file may stay";
    EXPECT_EQ(read_file(base + "/mail/alice/new/" + list_dir(base + "/mail/alice/new").at(0)),
              "Subject: x\n\nretry me\n");
}

TEST_F(HeldRetry, AnIdThatIsAPathNamesNoJob) {
    hosttest::write_file(base + "/outside.env", "{\"id\": \"../outside\", \"recipients\": []}");
    // A parent path, an absolute path, an empty id and a leading dot must all get the same answer
    // as an id that is not held.
    for (const char* id : {"../outside", "/etc/passwd", "", ".hidden"}) {
        auto r = host->queue->retry_held(id, true);
        EXPECT_FALSE(r.found) << id;
        EXPECT_NE(r.error.find("no held job"), std::string::npos) << r.error;
    }
}

} // namespace

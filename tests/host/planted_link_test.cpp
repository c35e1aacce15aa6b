// Links planted under the host's fixed names: its log, its queue log and a
// user's Maildir.  None of them is followed; the target stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/host_fixture.h"

namespace {

using hosttest::list_dir;
using hosttest::make_temp_dir;
using hosttest::read_file;
using hosttest::remove_tree;
using hosttest::write_file;

// Puts symbolic links where a mail host expects its own files and folders, then opens the host or
// sends it a message. The links point into a second temporary directory, so a followed link shows
// up as a changed victim file or an entry in an empty folder. Log links are planted before the
// services open, the Maildir links between opening and delivery.
const char kIni[] = "[GENERAL]\nHOSTNAME: mx.example.org\nLOCAL_USERS: alice\n";

class PlantedLink : public hosttest::HostFixture {
  protected:
    void SetUp() override {
        elsewhere = make_temp_dir();
        ASSERT_FALSE(elsewhere.empty());
        write_file(elsewhere + "/victim", "precious\n");
    }
    void TearDown() override {
        HostFixture::TearDown();
        remove_tree(elsewhere);
    }
    // Takes one message through the job slots in order and hands back what close returned, read
    // before dispose ends the job. A 1 does not prove delivery: the job held in the Maildir test
    // returns 1 as well.
    int run_job(const char* recipient) {
        void* job = slot<host_job_create_fn>(HOST_SLOT_JOB_CREATE)(0, "s@r.example", 0, 0x10000);
        EXPECT_NE(job, nullptr);
        slot<host_job_add_recipient_fn>(HOST_SLOT_JOB_ADD_RECIPIENT)(job, recipient);
        slot<host_job_write_fn>(HOST_SLOT_JOB_WRITE)(job, "Subject: mail\r\n\r\nbody\r\n");
        int closed = slot<host_job_close_fn>(HOST_SLOT_JOB_CLOSE)(job);
        slot<host_job_dispose_fn>(HOST_SLOT_JOB_DISPOSE)(job);
        return closed;
    }
    std::string elsewhere;
};

TEST_F(PlantedLink, HostLogLinkIsNotWrittenThrough) {
    base = make_temp_dir();
    ASSERT_FALSE(base.empty());
    write_file(base + "/QUORBIN.INI", kIni);
    ASSERT_EQ(::symlink((elsewhere + "/victim").c_str(), (base + "/quorbin.log").c_str()), 0);
    qhost::HostServices services;
    EXPECT_FALSE(qhost::open_host_services(services, base, false));
    EXPECT_EQ(read_file(elsewhere + "/victim"), "precious\n");
}

// Unlike a link at the host log, this one does not stop the start. Opening succeeds, and the
// trouble is only reported, in a host log that names queue.log.
TEST_F(PlantedLink, QueueLogLinkIsNotWrittenThroughAndTheMailStillArrives) {
    base = make_temp_dir();
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(::symlink((elsewhere + "/victim").c_str(), (base + "/queue.log").c_str()), 0);
    write_file(base + "/QUORBIN.INI", kIni);
    host = std::make_unique<qhost::HostServices>();
    ASSERT_TRUE(qhost::open_host_services(*host, base, false));
    qhost::install_host_services(host.get());
    qhost::build_host_record(&record);
    EXPECT_EQ(run_job("alice"), 1);
    EXPECT_EQ(read_file(elsewhere + "/victim"), "precious\n");
    EXPECT_EQ(list_dir(base + "/mail/alice/new").size(), 1u);
    EXPECT_NE(log_text().find("queue.log"), std::string::npos) << log_text();
}

TEST_F(PlantedLink, MaildirLinkIsNotDeliveredIntoAndTheJobIsHeld) {
    struct Case {
        const char* what;
        std::string link; // relative to the base directory
    } cases[] = {
        {"the user's Maildir", "mail/alice"},
        {"its new folder", "mail/alice/new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_host(kIni);
        ::mkdir((base + "/mail").c_str(), 0700);
        ::mkdir((base + "/mail/alice").c_str(), 0700);
        // The link needs a free name, as symlink() fails on an existing one. For mail/alice the
        // rmdir below removes the directory just made.
        std::string target = elsewhere + "/target";
        ::mkdir(target.c_str(), 0700);
        ::rmdir((base + "/" + c.link).c_str());
        ASSERT_EQ(::symlink(target.c_str(), (base + "/" + c.link).c_str()), 0);
        EXPECT_EQ(run_job("alice"), 1);
        EXPECT_TRUE(list_dir(target).empty()) << "delivered through the link";
        EXPECT_EQ(list_dir(base + "/queue/held").size(), 2u) << "held: message and envelope";
        // Uninstall before the reset, or the installed pointer would outlive the services.
        qhost::install_host_services(nullptr);
        host.reset();
        remove_tree(base);
        remove_tree(target);
        base.clear();
    }
}

} // namespace

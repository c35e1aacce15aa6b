// The Windows host's queue: a closed job is its data file and then its
// envelope; a job that cannot be stored whole leaves nothing behind.
#include "host/win32/job_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class JobFilesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_ = qbtest::make_temp_dir("qbjobs");
    qhost::JobFiles queue_{dir_};
};

TEST_F(JobFilesTest, AClosedJobIsItsDataAsWrittenAndItsEnvelope) {
    ASSERT_FALSE(dir_.empty());
    void* job = queue_.create("<sender@example.test>");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(queue_.add_recipient(job, "alice@demo.test"), 1);
    EXPECT_EQ(queue_.add_recipient(job, "bob"), 1);
    // Line ends and eight-bit bytes exactly as given: no text-mode translation.
    EXPECT_EQ(queue_.write(job, "Received: x\r\n"), 1);
    EXPECT_EQ(queue_.write(job, "Subject: caf\xe9\nbody\n"), 1);
    EXPECT_EQ(queue_.close(job), 1);
    std::string id = static_cast<qhost::FileJob*>(job)->id;
    queue_.dispose(job);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{id + ".eml", id + ".env"}));
    EXPECT_EQ(read_all(fs::path(dir_) / (id + ".eml")), "Received: x\r\nSubject: caf\xe9\nbody\n");
    EXPECT_EQ(read_all(fs::path(dir_) / (id + ".env")),
              "MAIL FROM:<<sender@example.test>>\nRCPT TO:<alice@demo.test>\nRCPT TO:<bob>\n");
}

TEST_F(JobFilesTest, JobsThatCannotBeStoredWholeLeaveNothing) {
    ASSERT_FALSE(dir_.empty());
    // No recipient: nobody to deliver to.
    void* lonely = queue_.create("");
    ASSERT_NE(lonely, nullptr);
    queue_.write(lonely, "data\r\n");
    EXPECT_EQ(queue_.close(lonely), 0);
    queue_.dispose(lonely);
    // Disposed without a close: given up by the module.
    void* dropped = queue_.create("");
    queue_.add_recipient(dropped, "bob");
    queue_.write(dropped, "data\r\n");
    queue_.dispose(dropped);
    EXPECT_TRUE(names_in(dir_).empty());
    // A handle that is not a job, or no longer one.
    int stranger = 0;
    EXPECT_EQ(queue_.write(&stranger, "x"), 0);
    EXPECT_EQ(queue_.close(&stranger), 0);
    EXPECT_EQ(queue_.close(dropped), 0);
}

TEST_F(JobFilesTest, EveryJobGetsNamesOfItsOwn) {
    ASSERT_FALSE(dir_.empty());
    for (int i = 0; i < 5; ++i) {
        void* job = queue_.create("");
        ASSERT_NE(job, nullptr);
        queue_.add_recipient(job, "bob");
        queue_.write(job, ("message " + std::to_string(i) + "\r\n").c_str());
        ASSERT_EQ(queue_.close(job), 1);
        queue_.dispose(job);
    }
    EXPECT_EQ(names_in(dir_).size(), 10u);
}

} // namespace

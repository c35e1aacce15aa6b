// A Maildir copy made without a sync, both ways the host makes one: as a file
// without a name linked into new/, and the named way it falls back on where
// the system cannot make such files.  The two must store the same thing and
// refuse the same things.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/maildir.h"
#include "tests/host/host_fixture.h"

namespace {

using hosttest::list_dir;
using hosttest::read_file;
using hosttest::write_file;

using CopyWay = bool (qhost::MaildirFolders::*)(const std::string&, const std::string&,
                                                std::string*, std::string*) const;

struct WayCase {
    const char* name;
    CopyWay copy;
};

void PrintTo(const WayCase& c, std::ostream* os) {
    *os << c.name;
}

// A fresh root holding alice's Maildir, made and opened.
class PreparedMaildir : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = hosttest::make_temp_dir();
        ASSERT_FALSE(root_.empty());
        std::string error;
        ASSERT_TRUE(folders_.open(root_, "alice", &error)) << error;
    }
    void TearDown() override { hosttest::remove_tree(root_); }

    std::string dir(const char* sub) const { return root_ + "/alice/" + sub; }

    std::string root_;
    qhost::MaildirFolders folders_;
};

class MaildirCopy : public PreparedMaildir, public ::testing::WithParamInterface<WayCase> {
  protected:
    bool copy(const std::string& name, const std::string& data, std::string* delivered,
              std::string* error) {
        return (folders_.*GetParam().copy)(name, data, delivered, error);
    }
};

const std::string kName = "1700000000.M1P2Q3.mx.example.org";

TEST_P(MaildirCopy, StoresTheDataByteForByteUnderItsNameInNew) {
    const std::string data =
        std::string("Subject: x\n\nline\r\n\xff\xfe\0z", 22) + std::string(70000, 'y');
    std::string delivered, error;
    ASSERT_TRUE(copy(kName, data, &delivered, &error)) << error;
    EXPECT_EQ(delivered, dir("new") + "/" + kName);
    EXPECT_EQ(read_file(delivered), data);
    EXPECT_TRUE(list_dir(dir("tmp")).empty());
    struct stat st {};
    ASSERT_EQ(::stat(delivered.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "mail is readable by its owner only";
}

TEST_P(MaildirCopy, AFileAlreadyInNewIsNeverReplaced) {
    write_file(dir("new") + "/" + kName, "the message stored before\n");
    std::string delivered, error;
    EXPECT_FALSE(copy(kName, "another text\n", &delivered, &error));
    EXPECT_NE(error.find("cannot store the message in"), std::string::npos) << error;
    EXPECT_EQ(read_file(dir("new") + "/" + kName), "the message stored before\n");
    EXPECT_TRUE(list_dir(dir("tmp")).empty()) << "nothing of the refused copy is left";
}

TEST_P(MaildirCopy, AMaildirRemovedSinceItWasOpenedIsAnErrorNotACrash) {
    hosttest::remove_tree(root_ + "/alice");
    std::string delivered, error;
    EXPECT_FALSE(copy(kName, "text\n", &delivered, &error));
    EXPECT_FALSE(error.empty());
}

// The folders were checked when they were opened: a link put in the place of
// one afterwards must not carry the copy to where it points.
TEST_P(MaildirCopy, ALinkPutInPlaceOfAFolderAfterTheOpenIsNotFollowed) {
    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    for (const char* sub : {"tmp", "new"}) {
        ASSERT_EQ(::rename(dir(sub).c_str(), (dir(sub) + ".moved").c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), dir(sub).c_str()), 0);
    }
    std::string delivered, error;
    ASSERT_TRUE(copy(kName, "mail\n", &delivered, &error)) << error;
    EXPECT_TRUE(list_dir(elsewhere).empty()) << "the copy followed a link";
    EXPECT_EQ(read_file(dir("new.moved") + "/" + kName), "mail\n");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MaildirCopy,
    ::testing::Values(WayCase{"Unnamed", &qhost::MaildirFolders::deliver_unsynced},
                      WayCase{"Named", &qhost::MaildirFolders::deliver_named_unsynced}),
    [](const auto& info) { return std::string(info.param.name); });

// The named way writes under tmp/: a file of the same name there belongs to
// another delivery and must survive the copy's failure.
class MaildirNamedCopy : public PreparedMaildir {};

TEST_F(MaildirNamedCopy, AnotherDeliverysFileInTmpIsLeftAlone) {
    const std::string theirs = dir("tmp") + "/" + kName;
    write_file(theirs, "being written by someone else\n");
    std::string delivered, error;
    EXPECT_FALSE(folders_.deliver_named_unsynced(kName, "ours\n", &delivered, &error));
    EXPECT_EQ(read_file(theirs), "being written by someone else\n");
    EXPECT_TRUE(list_dir(dir("new")).empty());
}

// Opening checks the Maildir once, and refuses a link in its place outright.
TEST(MaildirFoldersOpen, RefusesALinkInPlaceOfTheMaildirOrAFolder) {
    for (const char* linked : {"", "/tmp", "/new"}) {
        SCOPED_TRACE(std::string("a link at alice") + linked);
        std::string root = hosttest::make_temp_dir();
        ASSERT_FALSE(root.empty());
        std::string elsewhere = root + "/elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        for (const char* sub : {"tmp", "new", "cur"})
            ASSERT_EQ(::mkdir((elsewhere + "/" + sub).c_str(), 0700), 0);
        if (*linked != 0) {
            ASSERT_EQ(::mkdir((root + "/alice").c_str(), 0700), 0);
            for (const char* sub : {"/tmp", "/new", "/cur"}) {
                if (std::string(sub) != linked) {
                    ASSERT_EQ(::mkdir((root + "/alice" + sub).c_str(), 0700), 0);
                }
            }
        }
        ASSERT_EQ(::symlink((*linked != 0 ? elsewhere + linked : elsewhere).c_str(),
                            (root + "/alice" + linked).c_str()),
                  0);
        qhost::MaildirFolders folders;
        std::string error;
        errno = 0;
        EXPECT_FALSE(folders.open(root, "alice", &error));
        EXPECT_EQ(errno, ENOTDIR) << "a link is the administrator's to mend, not a disk fault";
        EXPECT_NE(error.find("not a plain directory"), std::string::npos) << error;
        hosttest::remove_tree(root);
    }
}

} // namespace

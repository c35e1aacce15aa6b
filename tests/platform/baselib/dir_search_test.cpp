/*
 * Runs whole directory searches against a small temporary directory and checks which names, sizes
 * and return codes come back. The fixture refills a new directory for each test with mixed-case
 * names and with entries that are not regular files. A search goes through ff_findfirst, then
 * ff_findnext for as long as the result is 0, then ff_endfind, with the block carrying the state
 * between calls. find_all wraps that sequence for the pattern tests, while the others drive the
 * block themselves.
 */
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

class DirSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        // The five bytes are the size that ReportsSizeAndEndsTwiceSafely expects.
        tmp_.write("P0A3F0.QDD", "12345");
        tmp_.write("p1b2c1.qdd", "");
        tmp_.write("readme.txt", "r");
        tmp_.write("X.QDDX", "x");
        tmp_.write("MSGIDS.QDX", "<a@b>\n");
        // The directory, and the FIFO below, carry names that fit *.QDD, so only their file type
        // can keep them out of the results.
        ASSERT_TRUE(std::filesystem::create_directory(tmp_.sub("dir.QDD")));
#if !defined(_WIN32)
        ASSERT_EQ(mkfifo(tmp_.sub("pipe.QDD").c_str(), 0600), 0);
#endif
    }

    // Every name the search returns, ended properly.
    std::multiset<std::string> find_all(const std::string& pattern, int* first_result) {
        // A multiset keeps duplicates, so a name returned twice fails the comparison instead of
        // being hidden.
        std::multiset<std::string> names;
        FF_BLOCK block;
        int rc = ff_findfirst((tmp_.path() + "/" + pattern).c_str(), &block, 0, 0);
        *first_result = rc;
        while (rc == 0) {
            names.insert(block.name);
            rc = ff_findnext(&block);
        }
        // Reached also when ff_findfirst failed, which makes the no-match test cover ending a
        // search that never found anything.
        ff_endfind(&block);
        return names;
    }

    TempDir tmp_;
};

struct PatternCase {
    std::string pattern;
    std::multiset<std::string> found;
};

TEST_F(DirSearch, MatchesRegularFilesWithoutRegardToCase) {
    const PatternCase cases[] = {
        {"*.QDD", {"P0A3F0.QDD", "p1b2c1.qdd"}},
        {"*.qdd", {"P0A3F0.QDD", "p1b2c1.qdd"}},
        {"p????0.QdD", {"P0A3F0.QDD"}},
        {"*", {"P0A3F0.QDD", "p1b2c1.qdd", "readme.txt", "X.QDDX", "MSGIDS.QDX"}},
        {"*.*", {"P0A3F0.QDD", "p1b2c1.qdd", "readme.txt", "X.QDDX", "MSGIDS.QDX"}},
        {"msgids.qdx", {"MSGIDS.QDX"}},
        {"*X", {"X.QDDX", "MSGIDS.QDX"}},
        {"*QD*", {"P0A3F0.QDD", "p1b2c1.qdd", "X.QDDX", "MSGIDS.QDX"}},
        {"?.QDD?", {"X.QDDX"}},
        {"*e*e*", {"readme.txt"}},
        {"*d*d*", {"P0A3F0.QDD", "p1b2c1.qdd", "X.QDDX", "MSGIDS.QDX"}},
    };
    for (const PatternCase& c : cases) {
        int first = -1;
        EXPECT_EQ(find_all(c.pattern, &first), c.found) << c.pattern;
        EXPECT_EQ(first, 0) << c.pattern;
    }
}

TEST_F(DirSearch, NoMatchGivesNonzeroAndEndIsSafe) {
    // Two patterns name the directory and the FIFO exactly, one stops a letter short of a real
    // name, and the last needs one more character in front, since ? does not match nothing.
    const char* patterns[] = {"*.none", "dir.QDD", "pipe.QDD", "P0A3F0.QD", "?P0A3F0.QDD"};
    for (const char* pattern : patterns) {
        int first = 0;
        EXPECT_TRUE(find_all(pattern, &first).empty()) << pattern;
        EXPECT_NE(first, 0) << pattern;
    }
}

TEST_F(DirSearch, ReportsSizeAndEndsTwiceSafely) {
    FF_BLOCK block;
    ASSERT_EQ(ff_findfirst((tmp_.path() + "/P0A3F0.QDD").c_str(), &block, 0, 0), 0);
    EXPECT_STREQ(block.name, "P0A3F0.QDD");
    EXPECT_EQ(block.size, 5);
    EXPECT_NE(ff_findnext(&block), 0);
    EXPECT_NE(ff_findnext(&block), 0) << "stays at the end";
    ff_endfind(&block);
    ff_endfind(&block);
    EXPECT_NE(ff_findnext(&block), 0) << "an ended search finds nothing";
}

TEST_F(DirSearch, MissingDirectoryFindsNothing) {
    FF_BLOCK block;
    EXPECT_NE(ff_findfirst(tmp_.sub("absent/*.QDD").c_str(), &block, 0, 0), 0);
    ff_endfind(&block);
    ff_endfind(&block);
}

TEST_F(DirSearch, FileDeletedDuringTheSearchIsNoObstacle) {
    // Delivery removes each spool file before asking for the next one.
    FF_BLOCK block;
    std::set<std::string> seen;
    int rc = ff_findfirst((tmp_.path() + "/*.qdd").c_str(), &block, 0, 0);
    while (rc == 0) {
        seen.insert(block.name);
        // The entry goes away while the search is still open; the second name must come back all
        // the same.
        EXPECT_EQ(unlink(tmp_.sub(block.name).c_str()), 0);
        rc = ff_findnext(&block);
    }
    ff_endfind(&block);
    EXPECT_EQ(seen, (std::set<std::string>{"P0A3F0.QDD", "p1b2c1.qdd"}));
}

} // namespace

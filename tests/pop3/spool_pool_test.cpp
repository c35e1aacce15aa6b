// A spool file that delivery emptied is written again for a later message:
// under its own name, with nothing of its old text left, and only when it is
// still plainly the module's own file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pop3/spool_batch.h"
#include "pop3/spool_file.h"
#include "pop3/spool_pool.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_files.h"

namespace {

namespace fs = std::filesystem;

using qbtest::read_file;
using qbtest::write_file;

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes text into a new spool file of dir and makes it final; its final path.
std::string spool(const std::string& dir, const std::string& text) {
    SpoolBatch batch;
    SpoolFile file;
    if (!file.create(dir.c_str(), batch))
        return "";
    std::string final_path = file.path();
    file.write(text.data(), text.size());
    if (!file.finish(batch) || !batch.settle())
        return "";
    return final_path;
}

// Each test has a directory of its own, which the pool meets for the first
// time when the test asks about it.
class SpoolPool : public ::testing::Test {
  protected:
    qbtest::TempDir tmp{"qb-pool"};
    fs::path dir{tmp.path()};
};

TEST_F(SpoolPool, EmptiedFileIsWrittenAgainUnderItsOwnNameWithNothingOfItsOldText) {
    const fs::path emptied = dir / "P12340.QDE";
    write_file(emptied, "Subject: an old message, longer than the new one\n\nold text\n");
    const ino_t inode = inode_of(emptied);
    std::string final_path = spool(tmp.path(), "new\n");
    EXPECT_EQ(final_path, (dir / "P12340.QDD").string());
    EXPECT_EQ(read_file(final_path), "new\n");
    EXPECT_EQ(inode_of(final_path), inode) << "the same file, not a new one";
    EXPECT_FALSE(fs::exists(emptied));
    // The pool is used up: the next file is a new one.
    std::string second = spool(tmp.path(), "second\n");
    EXPECT_NE(second, final_path);
    EXPECT_EQ(read_file(second), "second\n");
}

struct RefusedCase {
    const char* name;
    // Puts something under "P12340.QDE"; returns the file whose text must stay.
    std::function<fs::path(const fs::path& dir)> prepare;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

fs::path link_to_a_file(const fs::path& dir) {
    write_file(dir / "target", "someone else's text");
    fs::create_symlink(dir / "target", dir / "P12340.QDE");
    return dir / "target";
}

fs::path second_name(const fs::path& dir) {
    write_file(dir / "target", "someone else's text");
    fs::create_hard_link(dir / "target", dir / "P12340.QDE");
    return dir / "target";
}

fs::path spool_file_of_that_name(const fs::path& dir) {
    write_file(dir / "P12340.QDE", "");
    write_file(dir / "P12340.QDD", "a message still to be delivered");
    return dir / "P12340.QDD";
}

class SpoolPoolRefuses : public SpoolPool, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SpoolPoolRefuses, AFileThatIsNotPlainlyOursAloneIsNeverWrittenThrough) {
    fs::path kept = GetParam().prepare(dir);
    std::string kept_text = read_file(kept);
    std::string final_path = spool(tmp.path(), "new\n");
    ASSERT_FALSE(final_path.empty());
    EXPECT_NE(final_path, (dir / "P12340.QDD").string());
    EXPECT_EQ(read_file(final_path), "new\n");
    EXPECT_EQ(read_file(kept), kept_text);
}

INSTANTIATE_TEST_SUITE_P(Files, SpoolPoolRefuses,
                         ::testing::Values(RefusedCase{"link_to_a_file", link_to_a_file},
                                           RefusedCase{"second_name", second_name},
                                           RefusedCase{"spool_file_of_that_name",
                                                       spool_file_of_that_name}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolPool, ADirectoryKeepsAtMostItsShareOfEmptiedFiles) {
    char name[32];
    for (size_t i = 0; i < kSpoolPoolFiles + 5; i++) {
        std::snprintf(name, sizeof name, "P%04zX0.QDE", i);
        write_file(dir / name, "");
    }
    EXPECT_EQ(spool_pool::room(tmp.path().c_str()), 0u);
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        left += entry.path().extension() == ".QDE";
    EXPECT_EQ(left, kSpoolPoolFiles);
    spool_pool::give(tmp.path().c_str(), (dir / "P99990.QDE").string());
    EXPECT_EQ(spool_pool::room(tmp.path().c_str()), 0u);
}

// A crash between an emptied file's rename and its cut leaves the message's
// text in it: the first look at the directory empties it, taken or not.
TEST_F(SpoolPool, AnEmptiedFileAfterACrashIsCutAtTheFirstLook) {
    write_file(dir / "P12340.QDE", "Subject: delivered before the crash\n");
    EXPECT_EQ(spool_pool::room(tmp.path().c_str()), kSpoolPoolFiles - 1);
    EXPECT_EQ(read_file(dir / "P12340.QDE"), "");
}

TEST(EmptiedSpoolPath, TakesTheSameNameWithItsOwnExtension) {
    EXPECT_EQ(emptied_spool_path("/w/M0123ABCD/P0A3F0.QDD"), "/w/M0123ABCD/P0A3F0.QDE");
}

} // namespace

#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CommitCase {
    const char* name;
    enum Before { NO_FILE, OLD_FILE, DIRECTORY } before;
    bool write_fails; // the stream's writes failed before the commit
    int result;
    const char* after; // what the final name holds afterwards; null: a directory
};

class FileCommit : public ::testing::TestWithParam<CommitCase> {};

// The final name holds the old file or the whole new one, never a part; the
// working name is gone afterwards whatever the outcome.
TEST_P(FileCommit, PutsTheWholeFileInPlaceOrNothing) {
    const CommitCase& c = GetParam();
    TempDir tmp;
    std::string path = tmp.sub("QUORBIND.KEY");
    std::string temp = tmp.sub("QUORBIND.KE$");
    if (c.before == CommitCase::OLD_FILE)
        tmp.write("QUORBIND.KEY", "old key\n");
    if (c.before == CommitCase::DIRECTORY)
        fs::create_directory(path);

    FILE* stream = nullptr;
    if (c.write_fails) {
        // Written through a stream opened for reading: the write fails and
        // marks the stream, as a full disk would.
        tmp.write("QUORBIND.KE$", "");
        stream = std::fopen(temp.c_str(), "rb");
    } else {
        stream = qb_fopen_private(temp.c_str(), "wb");
    }
    ASSERT_NE(stream, nullptr);
    std::fputs("new key\n", stream);

    errno = 0;
    EXPECT_EQ(qb_commit_file(stream, temp.c_str(), path.c_str()), c.result);
    if (c.result == 0) {
        EXPECT_NE(errno, 0);
    }
    EXPECT_FALSE(fs::exists(temp));
    if (c.after == nullptr)
        EXPECT_TRUE(fs::is_directory(path));
    else if (c.after[0] == '\0')
        EXPECT_FALSE(fs::exists(path));
    else
        EXPECT_EQ(read_all(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileCommit,
    ::testing::Values(
        CommitCase{"NewName", CommitCase::NO_FILE, false, 1, "new key\n"},
        CommitCase{"ReplacesTheOldFile", CommitCase::OLD_FILE, false, 1, "new key\n"},
        CommitCase{"FailedWriteKeepsTheOldFile", CommitCase::OLD_FILE, true, 0, "old key\n"},
        CommitCase{"FailedWriteMakesNoFile", CommitCase::NO_FILE, true, 0, ""},
        CommitCase{"DirectoryInThePlaceIsLeft", CommitCase::DIRECTORY, false, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

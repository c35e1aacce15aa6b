/*
 * Checks that qb_rename_noreplace moves a file only to a name that is still free. A table of cases
 * sets up source and target in a TempDir, makes one call, and then looks at the result, errno and
 * what lies under both names. A last test lets threads compete for the same name, which a separate
 * check before the rename would not survive.
 */
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The starting state of both names and the outcome expected from one call.
struct RenameCase {
    const char* name;
    bool source_exists;
    enum Target { ABSENT, FILE, DIRECTORY } target;
    int result;
    int error; // errno on failure
};

class RenameNoReplace : public ::testing::TestWithParam<RenameCase> {};

// Whatever the outcome, an existing target keeps what it held and a refused
// rename leaves the source where it was.
TEST_P(RenameNoReplace, RenamesOnlyOntoAFreeName) {
    const RenameCase& c = GetParam();
    TempDir tmp;
    std::string from = tmp.sub("P12340.QDT");
    std::string to = tmp.sub("P12340.QDD");
    if (c.source_exists)
        tmp.write("P12340.QDT", "new text\n");
    if (c.target == RenameCase::FILE)
        tmp.write("P12340.QDD", "earlier message\n");
    if (c.target == RenameCase::DIRECTORY)
        fs::create_directory(to);

    // Cleared so that an errno left by the setup cannot pass for the one expected.
    errno = 0;
    EXPECT_EQ(qb_rename_noreplace(from.c_str(), to.c_str()), c.result);
    if (c.result == 0) {
        // Compared before the file-system calls below, which may set errno themselves.
        EXPECT_EQ(errno, c.error);
        // A refusal neither removes the source nor makes one that was missing.
        EXPECT_EQ(fs::exists(from), c.source_exists);
        if (c.source_exists) {
            EXPECT_EQ(read_all(from), "new text\n");
        }
    } else {
        EXPECT_FALSE(fs::exists(from));
    }
    switch (c.target) {
    case RenameCase::ABSENT:
        // The target may appear only through a successful rename; a failed call must not leave an
        // empty file there.
        EXPECT_EQ(fs::exists(to), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(read_all(to), "new text\n");
        }
        break;
    case RenameCase::FILE:
        EXPECT_EQ(read_all(to), "earlier message\n");
        break;
    case RenameCase::DIRECTORY:
        EXPECT_TRUE(fs::is_directory(to));
        break;
    }
}

// With both a missing source and an existing target, ENOENT is expected, not EEXIST.
INSTANTIATE_TEST_SUITE_P(
    QbRenameNoReplace, RenameNoReplace,
    ::testing::Values(RenameCase{"FreeTarget", true, RenameCase::ABSENT, 1, 0},
                      RenameCase{"ExistingFileIsKept", true, RenameCase::FILE, 0, EEXIST},
                      RenameCase{"ExistingDirectoryIsKept", true, RenameCase::DIRECTORY, 0, EEXIST},
                      RenameCase{"MissingSource", false, RenameCase::ABSENT, 0, ENOENT},
                      RenameCase{"MissingSourceBesideTarget", false, RenameCase::FILE, 0, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QbRenameNoReplace, NullNamesAreRefused) {
    EXPECT_EQ(qb_rename_noreplace(nullptr, "x"), 0);
    EXPECT_EQ(qb_rename_noreplace("x", nullptr), 0);
}

// Writers racing for one final name: exactly one wins each round, and the file
// under that name is whole (the test and the rename are one step).
TEST(QbRenameNoReplace, OnlyOneOfRacingWritersGetsTheName) {
    constexpr int kWriters = 8;
    constexpr int kRounds = 40;
    TempDir tmp;
    for (int round = 0; round < kRounds; round++) {
        // Each round uses a new name, as the one before is already taken.
        std::string to = tmp.sub("final" + std::to_string(round));
        std::vector<std::string> sources;
        for (int w = 0; w < kWriters; w++)
            sources.push_back(tmp.write("w" + std::to_string(round) + "-" + std::to_string(w),
                                        "writer " + std::to_string(w) + "\n"));
        std::atomic<int> wins{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // w is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined within the round.
        for (int w = 0; w < kWriters; w++)
            threads.emplace_back([&, w] {
                // Holds the writers back until all are started, so that their calls overlap.
                while (!go.load())
                    std::this_thread::yield();
                if (qb_rename_noreplace(sources[w].c_str(), to.c_str()) == 1)
                    wins++;
            });
        go = true;
        for (auto& t : threads)
            t.join();
        // Checked after the joins, since leaving with a thread still joinable would end the
        // program.
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        int left = 0;
        std::string winner;
        // The one source that is gone belongs to the winner, and its number gives the text the
        // final file must hold.
        for (int w = 0; w < kWriters; w++) {
            if (fs::exists(sources[w]))
                left++;
            else
                winner = "writer " + std::to_string(w) + "\n";
        }
        EXPECT_EQ(left, kWriters - 1);
        EXPECT_EQ(read_all(to), winner);
    }
}

} // namespace

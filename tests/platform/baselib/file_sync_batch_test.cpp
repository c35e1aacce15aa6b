// Syncing many files at once: whatever thread meets a file that cannot be
// synced, the call as a whole reports the failure.
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct SyncCase {
    const char* name;
    int files;
    // -1 equals no loop index, so every file is then written.
    int missing; // index of a name with no file behind it; -1: none
    int expected;
};

class QbSyncFiles : public ::testing::TestWithParam<SyncCase> {};

// Writes all files but the missing one, syncs the whole list in one call, then checks that the
// files that exist still hold their own text, also when the call reports failure.
TEST_P(QbSyncFiles, ReportsWhetherEveryFileWasSynced) {
    const SyncCase& c = GetParam();
    TempDir tmp;
    std::vector<std::string> names;
    for (int i = 0; i < c.files; i++) {
        names.push_back(tmp.sub("f" + std::to_string(i)));
        if (i != c.missing)
            tmp.write("f" + std::to_string(i), "text " + std::to_string(i));
    }
    // Collected only once names is complete: a growing vector moves its strings, which could leave
    // earlier c_str pointers dangling.
    std::vector<const char*> paths;
    for (const auto& n : names)
        paths.push_back(n.c_str());
    // With no files data() may be null, and the call must still return 1 because the count is 0.
    EXPECT_EQ(qb_sync_files(paths.data(), c.files), c.expected);
    for (int i = 0; i < c.files; i++) {
        if (i != c.missing) {
            EXPECT_EQ(read_all(names[i]), "text " + std::to_string(i));
        }
    }
}

// The gap is placed first, in the middle and last, so a failure has to be noticed wherever in the
// list it falls.
INSTANTIATE_TEST_SUITE_P(Batches, QbSyncFiles,
                         ::testing::Values(SyncCase{"none", 0, -1, 1}, SyncCase{"one", 1, -1, 1},
                                           SyncCase{"one_missing", 1, 0, 0},
                                           SyncCase{"two", 2, -1, 1},
                                           SyncCase{"twenty_middle_missing", 20, 9, 0},
                                           SyncCase{"many", 200, -1, 1},
                                           SyncCase{"many_first_missing", 200, 0, 0},
                                           SyncCase{"many_last_missing", 200, 199, 0},
                                           SyncCase{"many_middle_missing", 200, 97, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QbSyncFilesArguments, NoListWithACountFails) {
    EXPECT_EQ(qb_sync_files(nullptr, 3), 0);
    // Here the list itself is valid and its single entry is null, which must count as a file that
    // could not be synced.
    const char* holes[] = {nullptr};
    EXPECT_EQ(qb_sync_files(holes, 1), 0);
}

} // namespace

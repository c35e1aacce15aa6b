// Removing files beside the caller: every removal asked for is done when the
// queue closes or a failure is waited for, and each failure names its file,
// in ticket order also when large files are removed by several threads.
#include "platform/baselib/baselib.h"
#include "tests/platform/baselib/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct RemoveCase {
    const char* name;
    int files;
    std::vector<int> missing; // indexes of names with no file behind them
    // Only a figure handed to the queue: the files hold four bytes, so the large cases need no
    // large files.
    int64_t bytes;            // the size each is said to have
};

class QbRemoveQueue : public ::testing::TestWithParam<RemoveCase> {};

// Adds existing and missing names alike, then drains the failures and compares them with the
// tickets noted while adding. A missing file is accepted at first and shows up only as a failed
// ticket.
TEST_P(QbRemoveQueue, RemovesEveryFileAndNamesEachFailure) {
    const RemoveCase& c = GetParam();
    TempDir tmp;
    QB_REMOVE_QUEUE* queue = qb_remove_queue_open();
    ASSERT_NE(queue, nullptr);
    // Filled in rising ticket order, so comparing the vectors checks the order of the failures as
    // well as which ones occurred.
    std::vector<int> expected_failures;
    for (int i = 0; i < c.files; i++) {
        std::string name = "f" + std::to_string(i);
        bool missing = std::find(c.missing.begin(), c.missing.end(), i) != c.missing.end();
        if (!missing)
            tmp.write(name, "text");
        int ticket = qb_remove_queue_add(queue, tmp.sub(name).c_str(), c.bytes);
        // Tickets count up from 1, which leaves 0 free to mean a refused add or no more failures.
        EXPECT_EQ(ticket, i + 1);
        if (missing)
            expected_failures.push_back(ticket);
    }
    std::vector<int> failures;
    // Each call hands out one failure and 0 ends the loop. With 0, 150 and 299 missing, the
    // tickets are 1, 151 and 300.
    for (int ticket; (ticket = qb_remove_queue_failure(queue, 1)) != 0;)
        failures.push_back(ticket);
    EXPECT_EQ(failures, expected_failures);
    // Waiting for the failures waited for every removal.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    qb_remove_queue_close(queue);
}

// The stated size 10 << 20 is 10485760 bytes. The missing indexes include the first and last of
// 300 files, and the neighbours 1 and 2 among the large ones.
INSTANTIATE_TEST_SUITE_P(
    Queues, QbRemoveQueue,
    ::testing::Values(RemoveCase{"none", 0, {}, 0}, RemoveCase{"one", 1, {}, 0},
                      RemoveCase{"one_missing", 1, {0}, 0}, RemoveCase{"many", 300, {}, 2048},
                      RemoveCase{"many_some_missing", 300, {0, 150, 299}, 0},
                      RemoveCase{"large", 40, {}, 10 << 20},
                      RemoveCase{"large_some_missing", 40, {1, 2, 20, 39}, 10 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QbRemoveQueueClose, WaitsForEveryRemoval) {
    TempDir tmp;
    QB_REMOVE_QUEUE* queue = qb_remove_queue_open();
    for (int i = 0; i < 200; i++) {
        tmp.write("g" + std::to_string(i), "text");
        // Stated sizes alternate between 0 and 4194304, so small and large removals are mixed in
        // one queue.
        qb_remove_queue_add(queue, tmp.sub("g" + std::to_string(i)).c_str(),
                            i % 2 == 0 ? 0 : 4 << 20);
    }
    // No failure is asked for here, so the close alone has to wait; the directory is checked right
    // after it.
    qb_remove_queue_close(queue);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

struct EmptyCase {
    const char* name;
    bool source;      // the file to empty is there
    bool old_emptied; // a file stands under the emptied name already
    bool failure;     // its ticket fails
};

class QbRemoveQueueEmptied : public ::testing::TestWithParam<EmptyCase> {};

// Covers the source present or absent, with and without an older file under the new name. Success
// leaves an empty m.QDE, and failure leaves an older m.QDE as it was.
TEST_P(QbRemoveQueueEmptied, KeepsTheFileUnderItsNewNameWithNothingInIt) {
    const EmptyCase& c = GetParam();
    TempDir tmp;
    if (c.source)
        tmp.write("m.QDD", "a delivered message");
    // This text differs from the source's and is not empty, so the checks below can tell an
    // untouched file from an emptied one.
    if (c.old_emptied)
        tmp.write("m.QDE", "left by a crash before it was emptied");
    QB_REMOVE_QUEUE* queue = qb_remove_queue_open();
    int ticket =
        qb_remove_queue_add_emptied(queue, tmp.sub("m.QDD").c_str(), tmp.sub("m.QDE").c_str(), 0);
    EXPECT_EQ(ticket, 1);
    // The queue holds a single request, so the answer is either its ticket, 1, or 0 for no
    // failure.
    EXPECT_EQ(qb_remove_queue_failure(queue, 1), c.failure ? ticket : 0);
    qb_remove_queue_close(queue);
    EXPECT_FALSE(std::filesystem::exists(tmp.sub("m.QDD")));
    if (c.source) {
        ASSERT_TRUE(std::filesystem::exists(tmp.sub("m.QDE")));
        EXPECT_EQ(std::filesystem::file_size(tmp.sub("m.QDE")), 0u);
    } else if (c.old_emptied) {
        // The source was missing, so the older file must keep its text: a failed request may not
        // empty or remove it.
        EXPECT_EQ(read_all(tmp.sub("m.QDE")), "left by a crash before it was emptied");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, QbRemoveQueueEmptied,
                         ::testing::Values(EmptyCase{"emptied", true, false, false},
                                           EmptyCase{"replaces_an_older_one", true, true, false},
                                           EmptyCase{"missing", false, false, true},
                                           EmptyCase{"missing_leaves_the_older_one", false, true,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusal shows as ticket 0 from the add itself.
TEST(QbRemoveQueueArguments, NoQueueOrNoPathIsRefused) {
    EXPECT_EQ(qb_remove_queue_add(nullptr, "x", 0), 0);
    EXPECT_EQ(qb_remove_queue_failure(nullptr, 1), 0);
    QB_REMOVE_QUEUE* queue = qb_remove_queue_open();
    EXPECT_EQ(qb_remove_queue_add(queue, nullptr, 0), 0);
    EXPECT_EQ(qb_remove_queue_add_emptied(queue, "x", nullptr, 0), 0);
    EXPECT_EQ(qb_remove_queue_add_emptied(queue, nullptr, "y", 0), 0);
    // The three refused adds left no ticket behind, so there is no failure to report.
    EXPECT_EQ(qb_remove_queue_failure(queue, 1), 0);
    qb_remove_queue_close(queue);
    qb_remove_queue_close(nullptr);
}

} // namespace

// Where a task window's threads may run: light tasks and a kept opener on one
// processor, every other task wherever the opener could run before, also on
// a thread that was started while the opener was kept.
#include "platform/baselib/baselib.h"
#include "tests/fakes/processors_allowed.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

#if defined(__linux__)

using qbtest::Allowed;
using qbtest::allowed_now;

int record_allowed(void* arg) {
    *static_cast<Allowed*>(arg) = allowed_now();
    return 1;
}

enum class Kind { LIGHT, OTHER };

struct TaskWindowPlace : ::testing::Test {
    void SetUp() override {
        before = allowed_now();
        if (before.count < 2)
            GTEST_SKIP() << "one processor: nothing to keep a thread on";
    }
    void TearDown() override {
        EXPECT_EQ(allowed_now().count, before.count) << "the test thread was let go";
    }

    // Runs the tasks one after the other through the window, in order.
    std::vector<Allowed> run(QB_TASK_WINDOW* window, const std::vector<Kind>& kinds) {
        std::vector<Allowed> seen(kinds.size());
        for (size_t i = 0; i < kinds.size(); i++) {
            int added = kinds[i] == Kind::LIGHT
                            ? qb_task_window_add_light(window, record_allowed, &seen[i])
                            : qb_task_window_add(window, record_allowed, &seen[i]);
            EXPECT_EQ(added, 1);
        }
        for (size_t i = 0; i < kinds.size(); i++)
            EXPECT_EQ(qb_task_window_take(window, nullptr, nullptr), 1);
        return seen;
    }

    Allowed before;
};

// Light and other tasks in turn, on threads that have run either kind before.
TEST_F(TaskWindowPlace, ThreadWindowLightTasksOnOneProcessorOthersFree) {
    QB_TASK_WINDOW* window = qb_task_window_open(3);
    std::vector<Kind> kinds;
    for (int round = 0; round < 4; round++)
        for (Kind k : {Kind::LIGHT, Kind::LIGHT, Kind::OTHER, Kind::OTHER, Kind::LIGHT})
            kinds.push_back(k);
    std::vector<Allowed> seen = run(window, kinds);
    int processor = -1;
    for (size_t i = 0; i < kinds.size(); i++) {
        if (kinds[i] == Kind::OTHER) {
            EXPECT_EQ(seen[i].count, before.count) << "task " << i;
            continue;
        }
        EXPECT_EQ(seen[i].count, 1) << "task " << i;
        if (processor < 0)
            processor = seen[i].processor;
        EXPECT_EQ(seen[i].processor, processor) << "every light task on the same one";
    }
    qb_task_window_close(window);
}

TEST_F(TaskWindowPlace, ThreadWindowKeepsItsCallerUntilLetGoOrClosed) {
    QB_TASK_WINDOW* window = qb_task_window_open(2);
    qb_task_window_keep_caller(window, 1);
    Allowed kept = allowed_now();
    EXPECT_EQ(kept.count, 1);
    std::vector<Allowed> seen = run(window, {Kind::LIGHT});
    EXPECT_EQ(seen[0].processor, kept.processor) << "the light task beside its caller";
    qb_task_window_keep_caller(window, 0);
    EXPECT_EQ(allowed_now().count, before.count);
    qb_task_window_keep_caller(window, 1);
    qb_task_window_close(window); // lets go of the caller too (TearDown)
}

// A thread inherits where its starter may run: the first task of a thread
// started while the caller was kept must still be let go.
TEST_F(TaskWindowPlace, ThreadStartedWhileCallerKeptRunsOtherTasksFree) {
    QB_TASK_WINDOW* window = qb_task_window_open(1);
    qb_task_window_keep_caller(window, 1);
    std::vector<Allowed> seen = run(window, {Kind::OTHER});
    EXPECT_EQ(seen[0].count, before.count);
    qb_task_window_keep_caller(window, 0);
    qb_task_window_close(window);
}

#else

TEST(TaskWindowPlace, ThreadWindowPlaceNeedsLinux) {
    GTEST_SKIP() << "processors are kept only on Linux here";
}

#endif

} // namespace

// Tasks run beside the caller and come back in the order they were added,
// whichever ends first; closing runs every task still pending.
#include "platform/baselib/baselib.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Work {
    int index = 0;
    int delay_ms = 0;
    std::atomic<int>* ran = nullptr;
};

int run_work(void* arg) {
    auto* w = static_cast<Work*>(arg);
    std::this_thread::sleep_for(std::chrono::milliseconds(w->delay_ms));
    w->ran->fetch_add(1);
    return w->index * 10;
}

struct WindowCase {
    const char* name;
    int threads;
    int tasks;
};

class QbTaskThreads : public ::testing::TestWithParam<WindowCase> {};

// The earlier tasks sleep longest, so with threads the later ones end first.
TEST_P(QbTaskThreads, TakesEveryTaskInTheOrderItWasAdded) {
    const WindowCase& c = GetParam();
    QB_TASK_WINDOW* window = qb_task_window_open(c.threads);
    ASSERT_NE(window, nullptr);
    std::atomic<int> ran{0};
    std::vector<Work> work(static_cast<size_t>(c.tasks));
    for (int i = 0; i < c.tasks; i++) {
        work[i] = Work{i, (c.tasks - i) % 5, &ran};
        ASSERT_EQ(qb_task_window_add(window, run_work, &work[i]), 1);
    }
    EXPECT_EQ(qb_task_window_pending(window), c.tasks);
    for (int i = 0; i < c.tasks; i++) {
        void* arg = nullptr;
        int result = -1;
        ASSERT_EQ(qb_task_window_take(window, &arg, &result), 1) << i;
        EXPECT_EQ(arg, &work[i]);
        EXPECT_EQ(result, i * 10);
    }
    EXPECT_EQ(qb_task_window_take(window, nullptr, nullptr), 0);
    EXPECT_EQ(ran.load(), c.tasks);
    qb_task_window_close(window);
}

INSTANTIATE_TEST_SUITE_P(Windows, QbTaskThreads,
                         ::testing::Values(WindowCase{"no_thread", 0, 20},
                                           WindowCase{"one_thread", 1, 20},
                                           WindowCase{"four_threads", 4, 60},
                                           WindowCase{"nothing_added", 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Threads are started as tasks come: as many tasks as the window has threads
// still all run at once, each waiting for the others, and one task more than
// that waits for a thread to be free.
struct Meeting {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    int expected = 0;
};

int meet(void* arg) {
    auto* m = static_cast<Meeting*>(arg);
    int now = m->running.fetch_add(1) + 1;
    for (int seen = m->most.load(); now > seen && !m->most.compare_exchange_weak(seen, now);) {
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m->most.load() < m->expected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m->running.fetch_sub(1);
    return 0;
}

TEST(QbTaskThreadsStart, AsManyTasksAsThreadsRunAtOnceAndNoMore) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        QB_TASK_WINDOW* window = qb_task_window_open(threads);
        Meeting m;
        m.expected = threads;
        for (int i = 0; i < threads + 1; i++)
            ASSERT_EQ(qb_task_window_add(window, meet, &m), 1);
        for (int i = 0; i < threads + 1; i++)
            ASSERT_EQ(qb_task_window_take(window, nullptr, nullptr), 1);
        EXPECT_EQ(m.most.load(), threads);
        qb_task_window_close(window);
    }
}

// Each task may own what its argument holds: none is dropped by the close.
TEST(QbTaskThreadsClose, RunsEveryTaskNotYetTaken) {
    QB_TASK_WINDOW* window = qb_task_window_open(2);
    std::atomic<int> ran{0};
    std::vector<Work> work(30);
    for (int i = 0; i < 30; i++) {
        work[i] = Work{i, 1, &ran};
        ASSERT_EQ(qb_task_window_add(window, run_work, &work[i]), 1);
    }
    qb_task_window_close(window);
    EXPECT_EQ(ran.load(), 30);
}

TEST(QbTaskThreadsClose, RefusesNullArguments) {
    QB_TASK_WINDOW* window = qb_task_window_open(1);
    EXPECT_EQ(qb_task_window_add(nullptr, run_work, nullptr), 0);
    EXPECT_EQ(qb_task_window_add(window, nullptr, nullptr), 0);
    EXPECT_EQ(qb_task_window_pending(window), 0);
    EXPECT_EQ(qb_task_window_take(nullptr, nullptr, nullptr), 0);
    qb_task_window_close(window);
    qb_task_window_close(nullptr);
}

} // namespace

#include "platform/baselib/baselib.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A generous bound: a wait that should end on the signal and instead runs out
// returns 0, which fails the test instead of hanging it.
constexpr unsigned kLong = 30000;

struct EventGuard {
    QB_EVENT* e = qb_event_create();
    ~EventGuard() { qb_event_destroy(e); }
};

TEST(QbEvent, ASignalGivenBeforeTheWaitEndsItAndIsConsumed) {
    EventGuard g;
    ASSERT_NE(g.e, nullptr);
    qb_event_set(g.e);
    qb_event_set(g.e); // two signals before a wait count as one
    EXPECT_EQ(qb_event_wait(g.e, kLong), 1);
    EXPECT_EQ(qb_event_wait(g.e, 20), 0);
}

TEST(QbEvent, ASignalFromAnotherThreadWakesTheWaiter) {
    EventGuard g;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = qb_event_wait(g.e, kLong); });
    qb_event_set(g.e);
    waiter.join();
    EXPECT_EQ(result, 1);
}

TEST(QbEvent, WithoutASignalTheWaitTimesOutAndANullEventIsHarmless) {
    EventGuard g;
    EXPECT_EQ(qb_event_wait(g.e, 10), 0);
    qb_event_set(nullptr);
    EXPECT_EQ(qb_event_wait(nullptr, 10), 0);
}

} // namespace

/*
 * Checks thread start, the mutex, the clocks, sleeping and local time conversion of the base
 * library against the system's own view of the same thing. The started thread reports back through
 * a promise. The mutex test counts increments that would be lost without the lock, and the time
 * tests compare with the C and C++ clocks. The stack and time zone tests are built only outside
 * Windows, since they use pthread attributes and the TZ variable.
 */
#include "platform/baselib/baselib.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <pthread.h>
#endif
#include <string>
#include <thread>
#include <vector>

namespace {

#if !defined(_WIN32)
struct StackReport {
    std::promise<std::pair<size_t, int>> done;
};

// Runs on the new thread. A detached thread cannot be joined, so the promise is how the test
// learns that it ran and what it saw. If the attributes cannot be read, size stays 0 and detach
// -1, and both expectations fail.
void report_own_stack(void* arg) {
    auto* report = static_cast<StackReport*>(arg);
    pthread_attr_t attr;
    size_t size = 0;
    int detach = -1;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_getdetachstate(&attr, &detach);
        pthread_attr_destroy(&attr);
    }
    // Comes last: once the value is set the test may go on and end the life of the report.
    report->done.set_value({size, detach});
}

TEST(QbStartThread, SmallStacksAreRaisedAndThreadIsDetached) {
    // Requests of 0, 4 KiB and 64 KiB must all give 512 KiB or more; one of 2 MiB must not be cut
    // down.
    const std::pair<unsigned, size_t> cases[] = {
        {0, 512 * 1024}, {4096, 512 * 1024}, {64 * 1024, 512 * 1024}, {2u << 20, 2u << 20}};
    for (const auto& [requested, at_least] : cases) {
        StackReport report;
        auto result = report.done.get_future();
        ASSERT_EQ(qb_start_thread(report_own_stack, &report, requested), 1);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto [size, detach] = result.get();
        EXPECT_GE(size, at_least) << "requested " << requested;
        EXPECT_EQ(detach, PTHREAD_CREATE_DETACHED) << "requested " << requested;
    }
}
#endif

TEST(QbStartThread, NullFunctionIsRefused) {
    EXPECT_EQ(qb_start_thread(nullptr, nullptr, 0), 0);
}

struct Counter {
    QB_MUTEX* lock;
    long value = 0;
};

TEST(QbMutex, SerialisesIncrements) {
    Counter counter{qb_mutex_create()};
    ASSERT_NE(counter.lock, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                qb_mutex_lock(counter.lock);
                // Read, yield and write are kept apart on purpose: without the lock two threads
                // could read the same value and one increment would be lost. With it, 4 threads of
                // 20000 rounds give 80000.
                long v = counter.value;
                std::this_thread::yield();
                counter.value = v + 1;
                qb_mutex_unlock(counter.lock);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter.value, 80000);
    qb_mutex_destroy(counter.lock);
    qb_mutex_destroy(nullptr);
}

TEST(QbTime, NowFollowsTheSystemClock) {
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    int64_t now = qb_time_now();
    int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(QbMonotonic, MovesForwardWithTheTimeSlept) {
    int64_t before = qb_monotonic_ms();
    qb_sleep_ms(30);
    int64_t after = qb_monotonic_ms();
    EXPECT_GE(after - before, 30);
    EXPECT_LT(after - before, 60000) << "milliseconds, not a finer unit";
}

TEST(QbSleep, SleepsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    qb_sleep_ms(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

#if !defined(_WIN32)
struct HmsCase {
    const char* tz;
    int64_t t;
    int hour, minute, second;
};

TEST(QbLocalHms, ReadsLocalTimeInTheZoneInForce) {
    const char* old = std::getenv("TZ");
    // Copied because setenv below may overwrite what getenv points to; afterwards old only tells
    // whether TZ was set at all.
    std::string saved = old ? old : "";
    // 3723 seconds are 01:02:03 UTC. POSIX zone offsets count westwards, so XST-2 is two hours
    // ahead (03:02:03) and YST5 five behind (20:02:03 the day before).
    const HmsCase cases[] = {{"UTC0", 3723, 1, 2, 3},
                             {"XST-2", 3723, 3, 2, 3},
                             {"YST5", 3723, 20, 2, 3},
                             {"UTC0", 1700000000, 22, 13, 20}};
    for (const HmsCase& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        int h = -1, m = -1, s = -1;
        qb_local_hms(c.t, &h, &m, &s);
        EXPECT_EQ(h, c.hour) << c.tz << " " << c.t;
        EXPECT_EQ(m, c.minute) << c.tz << " " << c.t;
        EXPECT_EQ(s, c.second) << c.tz << " " << c.t;
    }
    int h = -1;
    // The last case left UTC0 in force, so time 0 is hour 0.
    qb_local_hms(0, &h, nullptr, nullptr);
    EXPECT_EQ(h, 0) << "any pointer may be null";
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
#endif

} // namespace

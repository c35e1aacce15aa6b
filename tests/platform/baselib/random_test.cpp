/*
 * Checks that g_random(range) stays from 0 to range - 1, reaches both ends of a wide range, and
 * gives 0 where there is no choice. It also checks that seeding again changes the sequence and
 * that several threads can draw at once. The tests that look at drawn values call g_randomize
 * first.
 */
#include "platform/baselib/baselib.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(GRandom, SpoolNameRangeIsCoveredEndToEnd) {
    g_randomize();
    int low = 0, high = 0, out_of_range = 0;
    for (int i = 0; i < 100000; ++i) {
        int v = g_random(64000);
        if (v < 0 || v >= 64000) {
            ++out_of_range;
        }
        // The comparison adds 0 or 1. Even draws would put about 1560 of the 100000 in each outer
        // thousand, so a count of zero is no accident.
        low += v < 1000;
        high += v >= 63000;
    }
    EXPECT_EQ(out_of_range, 0);
    // A generator with a 15-bit range or a modulo slip never reaches one end.
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
}

TEST(GRandom, DegenerateRangesGiveZero) {
    for (int range : {1, 0, -1, -64000}) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(g_random(range), 0) << range;
        }
    }
}

TEST(GRandom, ReseedingGivesAFreshSequence) {
    // Seeding from the clock's seconds would repeat the sequence here.
    std::vector<int> first, second;
    g_randomize();
    for (int i = 0; i < 8; ++i) {
        first.push_back(g_random(64000));
    }
    g_randomize();
    for (int i = 0; i < 8; ++i) {
        second.push_back(g_random(64000));
    }
    // Eight equal draws in a row from 64000 values are too unlikely to fail this by chance.
    EXPECT_NE(first, second);
}

TEST(GRandom, ThreadsDrawConcurrentlyInRange) {
    g_randomize();
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                int v = g_random(64000);
                if (v < 0 || v >= 64000) {
                    ++bad;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

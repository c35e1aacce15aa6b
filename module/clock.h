// The worker's sense of time: the clocks and the one-second sleep go through
// here so that the schedule can be driven step by step.
#pragma once

#include <cstdint>

struct MODULE_CLOCK {
    int64_t (*now)();           // wall clock, seconds since 1970: for what is shown
    int64_t (*monotonic_ms)();  // never set back or forward: for the schedule
    void (*sleep_ms)(unsigned); // wait that many milliseconds, or less when woken
};

// Defaults to the base library's qb_time_now and qb_monotonic_ms, and to
// poll_wait_ms (a wait that a poll request ends early).  Replace it only while
// no worker thread runs.
extern MODULE_CLOCK g_clock;

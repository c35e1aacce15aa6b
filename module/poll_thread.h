// The worker thread: the one-second loop, the poll schedule and the poll cycle.
#pragma once

#include <cstdint>

// The worker's own state between two passes of its loop.
struct POLL_LOOP {
    uint8_t shown_active; // the active state last shown on the status line
    void (*cycle)();      // the poll cycle to run when one is due
    // The next poll in seconds of the monotonic clock.  g_state.next_poll is
    // the same moment on the wall clock, for the status line; the schedule
    // keeps to this one, so that a wall clock set back or forward neither
    // stops polling nor starts cycles without pause.
    int64_t due;
};

// The thread's main function; never returns.
void poll_thread();
// poll_thread in the shape of a thread function.
void poll_thread_entry(void* unused);

// The start of the thread: greeting lines, the exit routine, the first
// next_poll.  Returns the loop state.
POLL_LOOP poll_thread_begin();
// One pass of the loop without its sleep: the status line, and a cycle when
// one is due or requested.  Returns true when a cycle ran.
bool poll_thread_step(POLL_LOOP& loop);

// The next poll: now plus poll_interval taken as an unsigned 32-bit count.
int64_t next_poll_after(int64_t now);
// Sets the next poll one interval from now, on both clocks.
void schedule_next_poll(POLL_LOOP& loop);
// The idle text for next_poll on the status line, when there is a panel.
void show_idle_text();

// One pass over the account file.
void poll_cycle();
// Exit routine: frees the heap copies of my_name and scratch_dir.
void free_settings();

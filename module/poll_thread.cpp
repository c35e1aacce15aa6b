// The worker thread: wakes once a second and runs a poll cycle when one is due
// or asked for.
#include "module/poll_thread.h"

#include <atomic>
#include <cstdlib>

#include "config/settings.h"
#include "module/clock.h"
#include "module/console.h"
#include "module/host_ops.h"
#include "module/load_hook.h"
#include "module/module_state.h"
#include "module/status_line.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr unsigned kStepMs = 1000;
// The two clocks are read a moment apart and in whole seconds: a difference
// this small is that, not a wall clock that was set.
constexpr int64_t kJumpSeconds = 2;

int64_t monotonic_seconds() {
    return g_clock.monotonic_ms() / 1000;
}

void show_state(uint8_t active) {
    if (active) {
        show_idle_text();
    } else {
        status_line_set(string_text(IDS_OFFLINE));
    }
}

bool cycle_due(const POLL_LOOP& loop) {
    if (g_state.paused || !g_state.active) {
        return false;
    }
    return monotonic_seconds() > loop.due || g_state.poll_now;
}

// After the wall clock was set, the next poll is still as far away as it was;
// only its wall-clock reading on the status line changes.
void follow_wall_clock(const POLL_LOOP& loop) {
    int64_t reading = g_clock.now() + (loop.due - monotonic_seconds());
    int64_t moved = reading - g_state.next_poll.load();
    if (moved <= kJumpSeconds && moved >= -kJumpSeconds) {
        return;
    }
    g_state.next_poll = reading;
    if (loop.shown_active != 0) {
        show_idle_text();
    }
}

void run_cycle(POLL_LOOP& loop) {
    g_state.poll_now = 0;
    status_line_set(string_text(IDS_ACTIVE));
    poll_button_enable(false);
    host_stats_add(g_state.stats_group, IDS_STAT_CYCLES, 1);
    loop.cycle();
    schedule_next_poll(loop);
    show_idle_text();
    // The "Pause" box keeps the button disabled while it is checked.
    poll_button_enable(!g_state.paused);
}

} // namespace

int64_t next_poll_after(int64_t now) {
    return now + static_cast<int64_t>(static_cast<uint32_t>(g_state.poll_interval.load()));
}

void schedule_next_poll(POLL_LOOP& loop) {
    loop.due = next_poll_after(monotonic_seconds());
    g_state.next_poll = next_poll_after(g_clock.now());
}

void show_idle_text() {
    if (g_state.panel.load() == nullptr) {
        return;
    }
    char text[64];
    format_idle_text(g_state.next_poll.load(), text, sizeof text);
    status_line_set(text);
}

void free_settings() {
    settings_replace_scratch_dir(nullptr);
    std::free(g_state.my_name);
    g_state.my_name = nullptr;
}

POLL_LOOP poll_thread_begin() {
    console_printf("%s", string_text(IDS_GREETING));
    console_printf("%s\n", string_text(IDS_NOTICE));
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true)) {
        register_unload_routine(&free_settings);
    }
    POLL_LOOP loop;
    loop.shown_active = g_state.active ? 0 : 1;
    loop.cycle = &poll_cycle;
    schedule_next_poll(loop);
    return loop;
}

bool poll_thread_step(POLL_LOOP& loop) {
    uint8_t active = g_state.active;
    if (active != loop.shown_active && g_state.panel.load() != nullptr) {
        loop.shown_active = active;
        show_state(active);
    }
    follow_wall_clock(loop);
    if (!cycle_due(loop)) {
        return false;
    }
    run_cycle(loop);
    return true;
}

void poll_thread() {
    POLL_LOOP loop = poll_thread_begin();
    for (;;) {
        // A failure of one pass (memory ran out) must not end the worker.
        try {
            poll_thread_step(loop);
        } catch (...) {
        }
        g_clock.sleep_ms(kStepMs);
    }
}

void poll_thread_entry(void* /*unused*/) {
    poll_thread();
}

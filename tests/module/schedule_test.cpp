// The worker's loop: when a poll cycle starts, and what the status panel shows
// around it.  The clock is driven by the test; the cycle is a stand-in that
// counts, so that only the schedule is under test here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "module/clock.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "module/status_line.h"
#include "tests/fakes/fake_host.h"
#include "tests/module/module_test_support.h"

namespace {

// The whole suite runs on these globals, because the clock and the cycle are plain function
// pointers that can carry no state of their own. g_now moves only when a test assigns it,
// test_sleep is called or a cycle takes time, so the timing never depends on real time.
int64_t g_now = 0;         // the monotonic clock, in seconds
int64_t g_wall_offset = 0; // how far the wall clock was set from it
int g_cycles = 0;
int64_t g_cycle_seconds = 0;
bool g_request_inside_cycle = false;

// Moving g_wall_offset alone looks like someone setting the wall clock: this value jumps while
// test_monotonic_ms goes on undisturbed.
int64_t test_now() {
    return g_now + g_wall_offset;
}
int64_t test_monotonic_ms() {
    return g_now * 1000;
}
// Integer division drops the part below a second: 1500 ms advances the clock by 1, and 999 ms does
// not move it.
void test_sleep(unsigned ms) {
    g_now += ms / 1000;
}

void counting_cycle() {
    ++g_cycles;
    g_now += g_cycle_seconds;
    // The flag is cleared before the request is made, so only one cycle asks for another;
    // otherwise each cycle would request the next without end.
    if (g_request_inside_cycle) {
        g_request_inside_cycle = false;
        _qpmi_state(1, QPMI_STATE_POLL_NOW);
    }
}

class ScheduleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the next line overwrites g_clock. The clock is global, so without the
        // restore in TearDown a later test in the same process would run on the test's time.
        saved_clock_ = g_clock;
        g_clock = {&test_now, &test_monotonic_ms, &test_sleep};
        fake_host_install(fake_);
        fake_module_state_reset();
        console_reset_for_tests();
        g_now = 1000;
        g_wall_offset = 0;
        g_cycles = 0;
        g_cycle_seconds = 0;
        g_request_inside_cycle = false;
    }
    void TearDown() override {
        g_clock = saved_clock_;
        fake_module_state_reset();
        console_reset_for_tests();
    }
    // The interval has to be set before poll_thread_begin, which works out the first poll from it:
    // with the clock at 1000 and an interval of 30, next_poll becomes 1030. Only the cycle is
    // replaced; the rest of the loop is the real one.
    POLL_LOOP begin(int interval) {
        g_state.poll_interval = interval;
        POLL_LOOP loop = poll_thread_begin();
        loop.cycle = &counting_cycle;
        return loop;
    }

    MODULE_CLOCK saved_clock_{};
    FakeHost fake_;
};

// Times are absolute. The test assigns them to g_now, which overrides whatever a cycle added in
// the pass before.
struct Step {
    int64_t at;       // the clock at this pass of the loop
    unsigned request; // applied with _qpmi_state before the pass (0: none)
    bool cycle;       // whether the pass runs a cycle
};

struct ScheduleCase {
    const char* name;
    int interval;
    int64_t cycle_seconds; // how long each cycle takes
    std::vector<Step> steps;
};

// GoogleTest finds this overload through the argument's namespace, and a failure then names the
// case instead of dumping the bytes of the struct.
void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr unsigned kNow = QPMI_STATE_POLL_NOW, kPause = QPMI_STATE_PAUSED,
                   kResume = QPMI_STATE_RUNNING, kOff = QPMI_STATE_INACTIVE,
                   kOn = QPMI_STATE_ACTIVE;

// A poll is due only when the clock is past next_poll, not equal to it: interval 30 from 1000
// gives 1030, so the cycle runs at 1031 and the next at 1062. A cycle that starts at 1031 and
// takes 100 ends at 1131, so the next poll is 1161 and runs at 1162. A requested cycle also moves
// the schedule: run at 1002, it puts the next poll at 1032. In the offline case 1003 lies before
// 1030, so only the kept request can start that cycle.
const ScheduleCase kScheduleCases[] = {
    {"first_cycle_strictly_after_one_interval",
     30,
     0,
     {{1000, 0, false},
      {1030, 0, false},
      {1031, 0, true},
      {1031, 0, false},
      {1061, 0, false},
      {1062, 0, true}}},
    {"interval_zero_runs_cycles_back_to_back",
     0,
     0,
     {{1000, 0, false}, {1001, 0, true}, {1001, 0, false}, {1002, 0, true}, {1003, 0, true}}},
    {"next_poll_counts_from_the_end_of_the_cycle",
     30,
     100,
     {{1031, 0, true}, {1161, 0, false}, {1162, 0, true}}},
    {"negative_interval_leaves_only_requests",
     -1,
     0,
     {{1000, 0, false},
      {1000 + 100000000, 0, false},
      {1000 + 100000001, kNow, true},
      {1000 + 100000002, 0, false},
      {1000 + 2000000000, 0, false},
      {1000 + 2000000001, kNow, true}}},
    {"request_while_paused_waits_for_the_pause_to_end",
     30,
     0,
     {{1001, kPause | kNow, false},
      {1002, 0, false},
      {1500, 0, false},
      {1501, kResume, true},
      {1502, 0, false}}},
    {"request_while_offline_waits_until_online",
     30,
     0,
     {{1001, kOff | kNow, false}, {1002, 0, false}, {1003, kOn, true}, {1004, 0, false}}},
    {"due_poll_while_paused_runs_once_resumed",
     5,
     0,
     {{1001, kPause, false}, {1100, 0, false}, {1101, kResume, true}, {1102, 0, false}}},
    {"request_starts_a_cycle_before_the_poll_is_due",
     30,
     0,
     {{1002, kNow, true}, {1003, 0, false}, {1032, 0, false}, {1033, 0, true}}},
};

// Takes the parameter through WithParamInterface because ScheduleTest already derives from Test;
// TestWithParam would bring in Test a second time.
class Schedule : public ScheduleTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(Schedule, StartsCyclesWhenDueOrAsked) {
    const ScheduleCase& c = GetParam();
    // Set here and not earlier, since SetUp puts it back to 0 before the body runs.
    g_cycle_seconds = c.cycle_seconds;
    POLL_LOOP loop = begin(c.interval);
    int expected_cycles = 0;
    for (const Step& step : c.steps) {
        g_now = step.at;
        if (step.request != 0) {
            _qpmi_state(1, step.request);
        }
        EXPECT_EQ(poll_thread_step(loop), step.cycle) << "at " << step.at;
        expected_cycles += step.cycle ? 1 : 0;
        // Checked only after a cycle: a request made while paused or offline must stay set across
        // passes that run nothing.
        if (step.cycle) {
            EXPECT_EQ(g_state.poll_now, 0) << "the request is taken by the cycle";
        }
    }
    EXPECT_EQ(g_cycles, expected_cycles);
    // counting_cycle does not touch this counter, so the loop around it must raise it once per
    // cycle.
    EXPECT_EQ(fake_.group_counters[3502], expected_cycles);
}

INSTANTIATE_TEST_SUITE_P(Cases, Schedule, ::testing::ValuesIn(kScheduleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All three passes happen at 1031. The first is due; the second runs only because of the request,
// as the next poll is 1061. This holds only if the loop clears poll_now before it calls the cycle:
// clearing it afterwards would lose a request made meanwhile.
TEST_F(ScheduleTest, RequestDuringACycleStartsAnotherRightAfter) {
    POLL_LOOP loop = begin(30);
    g_request_inside_cycle = true;
    g_now = 1031;
    EXPECT_TRUE(poll_thread_step(loop));
    EXPECT_TRUE(poll_thread_step(loop));
    EXPECT_FALSE(poll_thread_step(loop));
    EXPECT_EQ(g_cycles, 2);
}

// An interval of -1 converts to 4294967295 seconds, so the poll lies more than a century ahead and
// in practice only requests start cycles. Zero gives back the time passed in.
TEST_F(ScheduleTest, NegativeIntervalIsTakenAsAnUnsignedCount) {
    g_state.poll_interval = -1;
    EXPECT_EQ(next_poll_after(1000), 1000 + INT64_C(4294967295));
    g_state.poll_interval = 0;
    EXPECT_EQ(next_poll_after(1000), 1000);
}

// The lines come from poll_thread_begin alone, as no pass is run. The exact count relies on SetUp
// having emptied the console.
TEST_F(ScheduleTest, GreetsOnTheConsoleWithAnEmptyLineAfter) {
    begin(30);
    std::vector<std::string> lines = console_texts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Quorbin/32 Transport System, Distributing POP3 Client v4.90.215");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(g_state.next_poll, 1030);
}

// Lets observing_cycle reach the panel of the running test, so it must be set before the pass that
// calls it.
TestPanel* g_seen_panel = nullptr;
std::string g_status_during;
// Starts as true so that a false seen later can only have been read inside the cycle.
bool g_enabled_during = true;

void observing_cycle() {
    g_status_during = g_seen_panel->status();
    g_enabled_during = g_seen_panel->poll_enabled();
    g_now += 5;
}

TEST_F(ScheduleTest, StatusLineFollowsTheStateAndTheCycle) {
    TestPanel panel;
    POLL_LOOP loop = begin(30);
    char idle[64];
    format_idle_text(1030, idle, sizeof idle);

    poll_thread_step(loop); // the first pass always shows the state
    EXPECT_EQ(panel.status(), idle);

    _qpmi_state(1, kOff);
    poll_thread_step(loop);
    EXPECT_EQ(panel.status(), "Offline");

    g_seen_panel = &panel;
    loop.cycle = &observing_cycle;
    _qpmi_state(1, kOn | kNow);
    // Before the poll due at 1030, so it is the request that starts this cycle.
    g_now = 1010;
    EXPECT_TRUE(poll_thread_step(loop));
    EXPECT_EQ(g_status_during, "* Active *");
    EXPECT_FALSE(g_enabled_during);
    // Started at 1010, plus the 5 seconds observing_cycle takes, plus the interval of 30.
    format_idle_text(1045, idle, sizeof idle);
    EXPECT_EQ(panel.status(), idle);
    EXPECT_TRUE(panel.poll_enabled());
}

// The pause arrives inside the cycle, so after it the loop must look at the paused flag again and
// not simply enable the control it had disabled.
TEST_F(ScheduleTest, PollNowStaysDisabledAfterACycleWhilePaused) {
    TestPanel panel;
    POLL_LOOP loop = begin(30);
    loop.cycle = [] { _qpmi_state(1, kPause); };
    g_state.poll_now = 1;
    EXPECT_TRUE(poll_thread_step(loop));
    EXPECT_FALSE(panel.poll_enabled());
}

// The state does not change between the two passes. The second shows it only if the pass without a
// panel did not count it as already shown.
TEST_F(ScheduleTest, WithoutAPanelNothingIsShownAndTheFirstPanelGetsTheState) {
    POLL_LOOP loop = begin(30);
    poll_thread_step(loop);
    TestPanel panel; // created later, as the host may do
    poll_thread_step(loop);
    char idle[64];
    format_idle_text(1030, idle, sizeof idle);
    EXPECT_EQ(panel.status(), idle);
}

// The wall clock set while the worker waits, or while a cycle runs: the
// schedule keeps to the monotonic clock and the status line to the wall clock.
struct ClockJumpCase {
    const char* name;
    int64_t jump;      // seconds added to the wall clock
    bool during_cycle; // set while the first cycle runs, else while idle
};

void PrintTo(const ClockJumpCase& c, std::ostream* os) {
    *os << c.name;
}

// Each jump is far longer than the interval of 30 seconds, so a schedule tied to the wall clock
// would stall for hours or fire at once.
const ClockJumpCase kClockJumps[] = {
    {"set_back_hours_while_idle", -3 * 3600, false},
    {"set_forward_days_while_idle", 3 * 86400, false},
    {"set_back_hours_during_a_cycle", -3 * 3600, true},
    {"set_forward_days_during_a_cycle", 3 * 86400, true},
};

int64_t g_jump_in_cycle = 0;
// The jump is zeroed after use, so only the first cycle sets the clock and the total offset ends
// up as c.jump in both kinds of case.
void jumping_cycle() {
    ++g_cycles;
    g_wall_offset += g_jump_in_cycle;
    g_jump_in_cycle = 0;
}

class ClockJump : public ScheduleTest, public ::testing::WithParamInterface<ClockJumpCase> {};

TEST_P(ClockJump, PollsOnePerIntervalAndShowsTheWallClock) {
    const ClockJumpCase& c = GetParam();
    TestPanel panel;
    POLL_LOOP loop = begin(30);
    loop.cycle = &jumping_cycle;
    g_jump_in_cycle = c.during_cycle ? c.jump : 0;
    char idle[64];

    poll_thread_step(loop);
    g_now = 1010;
    if (!c.during_cycle) {
        g_wall_offset += c.jump;
        EXPECT_FALSE(poll_thread_step(loop)) << "the poll is not due yet";
        format_idle_text(1030 + c.jump, idle, sizeof idle);
        EXPECT_EQ(panel.status(), idle) << "the next poll in the new wall-clock time";
        EXPECT_EQ(g_state.next_poll, 1030 + c.jump);
    }
    // Each second of the monotonic clock, as the worker's loop would pass.
    std::vector<int64_t> cycles_at;
    // Cycles are 31 apart because each poll must be passed, not just reached: 1031 + 30 = 1061
    // runs at 1062. The last one sets 1123, beyond the end of the loop.
    for (g_now = 1011; g_now <= 1100; ++g_now) {
        if (poll_thread_step(loop)) {
            cycles_at.push_back(g_now);
        }
    }
    EXPECT_EQ(cycles_at, (std::vector<int64_t>{1031, 1062, 1093}));
    format_idle_text(1093 + 30 + c.jump, idle, sizeof idle);
    EXPECT_EQ(panel.status(), idle);
    EXPECT_EQ(g_state.next_poll, 1093 + 30 + c.jump);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockJump, ::testing::ValuesIn(kClockJumps),
                         [](const auto& info) { return std::string(info.param.name); });

// The displayed text stays as it is, yet next_poll is still converted to the new wall time: 1030 +
// 86400 = 87430.
TEST_F(ScheduleTest, AJumpWhileOfflineLeavesOfflineShown) {
    TestPanel panel;
    POLL_LOOP loop = begin(30);
    poll_thread_step(loop);
    _qpmi_state(1, kOff);
    poll_thread_step(loop);
    g_wall_offset = 86400;
    poll_thread_step(loop);
    EXPECT_EQ(panel.status(), "Offline");
    EXPECT_EQ(g_state.next_poll, 1030 + 86400) << "known for when it comes back";
}

// Sets the time zone variable (null: removes it) and has the C library read it.
void set_time_zone(const char* tz) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, which matches unsetenv below.
    _putenv_s("TZ", tz != nullptr ? tz : "");
    _tzset();
#else
    if (tz != nullptr) {
        setenv("TZ", tz, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

TEST(IdleText, HourUnpaddedMinuteAndSecondTwoDigits) {
    const char* old = std::getenv("TZ");
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // old only tells whether TZ was set.
    std::string saved = old != nullptr ? old : "";
    // With UTC0 the seconds since the epoch read directly as a time of day: 25509 is 7:05:09 on
    // every machine.
    set_time_zone("UTC0");
    char text[64];
    format_idle_text(7 * 3600 + 5 * 60 + 9, text, sizeof text);
    EXPECT_STREQ(text, "Idle, next poll: 7:05:09");
    format_idle_text(23 * 3600 + 59 * 60 + 59, text, sizeof text);
    EXPECT_STREQ(text, "Idle, next poll: 23:59:59");
    set_time_zone(old != nullptr ? saved.c_str() : nullptr);
}

} // namespace

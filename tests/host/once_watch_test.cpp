// When a --once run counts as over: through the module's status panel when
// there is one, by the settling guess when there is none.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/once_watch.h"
#include "host/ui_host.h"
#include "module/console.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/ui/ui_thread.h"
#include "pop3/status_panel.h"
#include "tests/fakes/fake_host.h"

namespace {

struct OnceCase {
    const char* name;
    int64_t cycles;
    bool no_connections;
    int64_t last_activity;
    int64_t now;
    bool over;
};

// Without a panel.
TEST(OnceWatch, Table) {
    qhost::OnceWatch watch(4, 2000); // 4 cycles before the request, 2 s settle time
    for (const OnceCase& c : {
             OnceCase{"no_new_cycle_yet", 4, true, 0, 100000, false},
             OnceCase{"session_running", 5, false, 0, 100000, false},
             OnceCase{"just_delivered", 5, true, 99000, 100000, false},
             OnceCase{"settled", 5, true, 98000, 100000, true},
             OnceCase{"two_cycles_settled", 6, true, 10, 100000, true},
         })
        EXPECT_EQ(watch.over(c.cycles, c.no_connections, c.last_activity, c.now), c.over) << c.name;
}

// Looks at the panel are {cycles, "Poll now" enabled, idle text}.
struct LooksCase {
    const char* name;
    std::vector<qhost::PanelLook> looks;
    bool ended;
};

// The panel is not looked at while the module keeps calling the host, but
// never left unlooked for long: a module that never stops calling must not
// keep the run from seeing its end.
TEST(OnceWatch, PanelLookWaitsWhileTheModuleIsBusyButNotForLong) {
    struct LookCase {
        const char* name;
        int64_t now, last_activity, last_look;
        bool due;
    };
    for (const LookCase& c : {
             LookCase{"module_quiet", 1000, 990, 995, true},
             LookCase{"module_just_called", 1000, 999, 995, false},
             LookCase{"module_calling_at_this_moment", 1000, 1000, 990, false},
             LookCase{"busy_but_last_look_long_ago", 1000, 1000, 950, true},
             LookCase{"never_called", 1000, 0, 999, true},
         })
        EXPECT_EQ(qhost::panel_look_due(c.now, c.last_activity, c.last_look), c.due) << c.name;
}

TEST(OnceWatch, PanelLooksInTheOrderMade) {
    using L = qhost::PanelLook;
    for (const LooksCase& c : {
             LooksCase{"transitions_in_order",
                       {L{4, true, true}, L{4, false, false}, L{5, false, false}, L{5, false, true},
                        L{5, true, true}},
                       true},
             // The idle panel before the cycle was counted is no end.
             LooksCase{"enabled_before_the_rise", {L{4, true, true}}, false},
             LooksCase{"enabled_before_the_rise_then_running",
                       {L{4, true, true}, L{5, false, false}},
                       false},
             // "Pause" checked during the cycle keeps "Poll now" disabled.
             LooksCase{
                 "idle_text_without_re_enable", {L{5, false, false}, L{5, false, true}}, false},
             LooksCase{
                 "re_enabled_without_idle_text", {L{5, false, false}, L{5, true, false}}, false},
             // The counter is read before the panel: the rise already stands
             // for the disable, so a cycle quicker than the looks still ends.
             LooksCase{"whole_cycle_between_two_looks", {L{4, true, true}, L{5, true, true}}, true},
             LooksCase{"a_later_cycle_does_not_undo_the_end",
                       {L{5, true, true}, L{6, false, false}},
                       true},
             LooksCase{"offline_before_the_rise", {L{4, false, false}, L{4, true, true}}, false},
         }) {
        qhost::OnceWatch watch(4, 2000);
        for (const qhost::PanelLook& l : c.looks)
            watch.look(l);
        EXPECT_EQ(watch.ended(), c.ended) << c.name;
    }
}

TEST(OnceWatch, IdleTextIsTheModulesIdleLineOnly) {
    struct Case {
        const char* text;
        bool idle;
    };
    for (const Case& c : {
             Case{"Idle, next poll: 9:05:07", true},
             Case{"Idle, next poll: 0:00:00", true},
             Case{"Idle, next poll: 23:59:59", true},
             Case{"Idle, next poll: 24:00:00", false},
             Case{"Idle, next poll: 9:60:00", false},
             Case{"Idle, next poll: 9:5:07", false},
             Case{"Idle, next poll: 9:05:07 ", false},
             Case{"Idle, next poll: 123:05:07", false},
             Case{"Idle, next poll: ", false},
             Case{"Idle, next poll", false},
             Case{"* Active *", false},
             Case{"Status", false},
             Case{"", false},
         })
        EXPECT_EQ(qhost::is_idle_text(c.text), c.idle) << '"' << c.text << '"';
}

// The module's own panel in the host's window, and the module's own cycle
// step around a stand-in for the pass over the accounts.
class OnceWatchPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_module_fresh(fake);
        ASSERT_NE(register_panel_class(), 0);
        qhost::HostUiConfig config;
        config.create_dialog = _qpmi_create_dialog;
        config.console_to_stdout = false;
        std::string error;
        ASSERT_TRUE(qhost::host_ui_start(config, &error)) << error;
        panel = qhost::host_ui_panel();
        ASSERT_NE(panel, nullptr);
        self = this;
    }
    void TearDown() override {
        self = nullptr;
        qhost::host_ui_stop();
        ui_reset_for_tests();
        console_reset_for_tests();
        fake_module_state_reset();
    }
    int64_t cycles() {
        std::lock_guard<std::mutex> lock(fake.mutex);
        return fake.group_counters[3502];
    }
    qhost::PanelLook look() {
        int64_t counted = cycles();
        return qhost::look_at_panel(qhost::host_ui_main_window(), panel, counted);
    }
    // The pass over the accounts: looks at the panel while it runs.
    static void cycle() {
        self->during = self->look();
        self->watch->look(self->during);
        self->ended_during = self->watch->ended();
        if (self->pause_during_cycle)
            g_state.paused = 1;
    }

    static OnceWatchPanel* self;
    FakeHost fake;
    UI_HWND panel = nullptr;
    qhost::OnceWatch* watch = nullptr;
    qhost::PanelLook during;
    bool ended_during = true;
    bool pause_during_cycle = false;
};
OnceWatchPanel* OnceWatchPanel::self = nullptr;

TEST_F(OnceWatchPanel, TheModulesCycleEndsTheWatchOnlyOnceItIsOver) {
    struct Case {
        const char* name;
        bool pause_during_cycle;
        bool ended;
    };
    for (const Case& c : {Case{"cycle_runs_through", false, true},
                          // "Poll now" stays disabled: the end cannot be seen.
                          Case{"pause_checked_during_the_cycle", true, false}}) {
        g_state.paused = 0;
        pause_during_cycle = c.pause_during_cycle;
        qhost::OnceWatch w(cycles(), 2000);
        watch = &w;
        POLL_LOOP loop{g_state.active, &OnceWatchPanel::cycle, 0};
        show_idle_text();
        w.look(look());
        EXPECT_FALSE(w.ended()) << c.name << ": before the request";
        g_state.poll_now = 1;
        ASSERT_TRUE(poll_thread_step(loop)) << c.name;
        EXPECT_FALSE(ended_during) << c.name << ": while the cycle ran";
        EXPECT_FALSE(during.poll_enabled) << c.name;
        EXPECT_FALSE(during.idle_text) << c.name;
        qhost::PanelLook after = look();
        w.look(after);
        EXPECT_TRUE(after.idle_text) << c.name;
        EXPECT_EQ(w.ended(), c.ended) << c.name;
        watch = nullptr;
    }
}

} // namespace

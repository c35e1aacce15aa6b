/*
 * Drives the status panel inside a host window and checks its template, buttons, layout, clipboard
 * copy, status text and console list. The fixture builds both windows anew for each test. Tests
 * act through the front-end calls in qui or by sending messages, then read the outcome from a
 * snapshot, from g_state or from the console's line list. Those last two outlive a test, so
 * TearDown resets them. The final test runs the UI thread and a console writer side by side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/window.h"
#include "pop3/status_panel.h"
#include "tests/fakes/fake_host.h"

namespace {

// A message as the observer saw it, kept by value so that it can be examined after the call has
// returned.
struct Seen {
    UI_HWND window;
    unsigned message;
    UI_WPARAM wparam;
    UI_LPARAM lparam;
};

class StatusPanelTest : public ::testing::Test {
  protected:
    // The class has to be registered before a panel can be created. Registration returns 0 if the
    // class exists already, so the first assertion also shows that the previous test's reset
    // removed it.
    void SetUp() override {
        fake_module_fresh(fake);
        ASSERT_NE(register_panel_class(), 0);
        host = ui_create_window("QUI_FRAME", "Host", UI_WS_VISIBLE | UI_WS_CAPTION, 0, 0, 800, 600,
                                nullptr, 0, nullptr);
        ASSERT_NE(host, nullptr);
        panel = create_status_panel(host);
        ASSERT_NE(panel, nullptr);
        ui_show_window(panel, UI_SW_SHOW);
        h = qui::handle_of(panel);
    }
    // The UI thread stops first, so that it handles no message while the observer and the windows
    // are taken away. The observer holds a pointer to this fixture and must be gone before the
    // fixture is.
    void TearDown() override {
        ui_stop_thread();
        ui_set_message_observer(nullptr, nullptr);
        ui_reset_for_tests();
        console_reset_for_tests();
        g_state.panel = nullptr;
        g_state.paused = 0;
        g_state.poll_now = 0;
        g_state.next_poll = 0;
    }

    // Static because the observer is a plain function pointer; the fixture comes in through ctx.
    // The lock allows messages to arrive on a thread other than the one reading seen.
    static void observe(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp, void* ctx) {
        auto* self = static_cast<StatusPanelTest*>(ctx);
        std::lock_guard<std::mutex> lock(self->seen_mutex);
        self->seen.push_back(Seen{w, m, wp, lp});
    }
    void watch() { ui_set_message_observer(&StatusPanelTest::observe, this); }

    // The reference points into s, so the snapshot must outlive its use. A missing control throws,
    // which googletest reports as a failure of the test, instead of handing out a null pointer.
    const qui::WindowSnapshot& control(const qui::Snapshot& s, int id) {
        const auto* c = qui::find_control(s, h, id);
        if (c == nullptr)
            throw std::runtime_error("no control " + std::to_string(id));
        return *c;
    }
    std::string status_text() {
        char text[128];
        ui_get_dlg_item_text(panel, PANEL_STATUS, text, sizeof text);
        return text;
    }
    // The order is relied on by the resize tests: 0 is the frame, 1 the list, 2 and 3 the two
    // buttons. The status text is not included.
    std::vector<UI_RECT> control_rects() {
        auto s = qui::snapshot();
        std::vector<UI_RECT> out;
        for (int id : {PANEL_FRAME, PANEL_LIST, PANEL_POLL_NOW, PANEL_PAUSE})
            out.push_back(control(s, id).rect);
        return out;
    }
    unsigned panel_erases() {
        auto s = qui::snapshot();
        return qui::find_window(s, h)->erase_requests;
    }

    FakeHost fake;
    UI_HWND host = nullptr;
    UI_HWND panel = nullptr;
    // The panel's handle as a number, the form the qui calls take, while the ui_ calls take the
    // pointer.
    uint64_t h = 0;
    std::mutex seen_mutex;
    std::vector<Seen> seen;
};

bool same(const UI_RECT& a, const UI_RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(StatusPanelTest, CreationTitlesTheParentAndBuildsTheHiddenPanelFromItsTemplate) {
    char title[128];
    ui_get_window_text(host, title, sizeof title);
    EXPECT_STREQ(title, "Quorbin Distributing POP3 Client");
    EXPECT_EQ(g_state.panel.load(), panel);
    EXPECT_EQ(register_panel_class(), 0) << "the class exists already";

    // SetUp has already shown its own panel, so a second one is needed to see the state straight
    // after creation.
    UI_HWND hidden = create_status_panel(host);
    ASSERT_NE(hidden, nullptr);
    auto s = qui::snapshot();
    const auto* p = qui::find_window(s, qui::handle_of(hidden));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->visible) << "the template has no visible style";
    EXPECT_EQ(p->class_name, "qdlg_dpc");
    EXPECT_EQ(p->style, 0x40000040u);
    EXPECT_EQ(p->rect.right - p->rect.left, 323);
    EXPECT_EQ(p->rect.bottom - p->rect.top, 250);
    // Ids are written as numbers and not by their PANEL_ names, so a changed constant fails here
    // as well.
    struct Want {
        int id;
        const char* kind;
        uint32_t style;
        UI_RECT rect;
        const char* text;
    } want[] = {
        {500, "group_box", 0x50020007, {2, 2, 320, 41}, " Status and connection control "},
        {100, "list", 0x50010000, {2, 44, 320, 252}, ""},
        {103, "static", 0x50020000, {14, 20, 197, 33}, "Status"},
        {201, "button", 0x50010000, {201, 15, 252, 36}, "Poll now"},
        {202, "check_box", 0x50010003, {257, 18, 308, 34}, "Pause"},
    };
    // This must stop the test on a mismatch, since the loop below indexes five children.
    ASSERT_EQ(p->children.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const auto& c = p->children[i];
        const auto& w = want[i];
        EXPECT_EQ(c.id, w.id) << "template order at " << i;
        EXPECT_EQ(c.kind, w.kind) << w.id;
        EXPECT_EQ(c.style, w.style) << w.id;
        EXPECT_TRUE(same(c.rect, w.rect)) << w.id;
        EXPECT_EQ(c.text, w.text) << w.id;
    }
    EXPECT_EQ(p->children[1].list.build_options, 1);
    EXPECT_TRUE(p->children[1].list.has_lock) << "the list walks under the console lock";

    UI_WNDCLASS wc{};
    ASSERT_EQ(ui_get_class_info("qdlg_dpc", &wc), 1);
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.proc, &panel_window_proc);
    EXPECT_EQ(wc.class_extra, 0);
    EXPECT_EQ(wc.window_extra, 30);
    EXPECT_EQ(wc.background, UI_COLOR_WINDOW + 1);
    EXPECT_EQ(wc.cursor, ui_load_cursor(nullptr, UI_IDC_ARROW));
    EXPECT_EQ(wc.icon, 0);
}

TEST_F(StatusPanelTest, PauseDisablesPollNowAndClearingItEnablesItAgain) {
    ASSERT_EQ(qui::set_check(h, PANEL_PAUSE, 1), qui::InputError::ok);
    EXPECT_EQ(g_state.paused.load(), 1);
    EXPECT_FALSE(control(qui::snapshot(), PANEL_POLL_NOW).enabled);
    // The refused click must leave no trace: a poll asked for during a pause would otherwise start
    // once the pause ends.
    EXPECT_EQ(qui::click(h, PANEL_POLL_NOW), qui::InputError::disabled);
    EXPECT_EQ(g_state.poll_now.load(), 0);

    // A click toggles the check box, so this one takes it from 1 back to 0.
    ASSERT_EQ(qui::click(h, PANEL_PAUSE), qui::InputError::ok);
    EXPECT_EQ(g_state.paused.load(), 0);
    EXPECT_TRUE(control(qui::snapshot(), PANEL_POLL_NOW).enabled);
}

TEST_F(StatusPanelTest, PollNowSetsTheFlagOnAClickOnly) {
    // The low half of the wparam is the control's id and the high half the notification code. A
    // matching id alone must not start a poll.
    ui_send_message(panel, UI_WM_COMMAND, UI_MAKEWPARAM(PANEL_POLL_NOW, 6), 0);
    EXPECT_EQ(g_state.poll_now.load(), 0) << "a notification other than a click";
    ASSERT_EQ(qui::click(h, PANEL_POLL_NOW), qui::InputError::ok);
    EXPECT_EQ(g_state.poll_now.load(), 1);
}

TEST_F(StatusPanelTest, SizeQueryGivesTheMinimumTrackingSizeAndLeavesTheRest) {
    // Each field gets a different number, so a write to the wrong one shows up. Only the fourth
    // pair, {7, 8}, may change.
    UI_MINMAXINFO mmi{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    EXPECT_EQ(ui_send_message(panel, UI_WM_GETMINMAXINFO, 0, reinterpret_cast<UI_LPARAM>(&mmi)), 0);
    EXPECT_EQ(mmi.min_track_size.x, 300);
    EXPECT_EQ(mmi.min_track_size.y, 160);
    EXPECT_EQ(mmi.reserved.x, 1);
    EXPECT_EQ(mmi.max_size.y, 4);
    EXPECT_EQ(mmi.max_position.x, 5);
    EXPECT_EQ(mmi.max_track_size.x, 9);
    EXPECT_EQ(mmi.max_track_size.y, 10);
}

TEST_F(StatusPanelTest, HostResizeLaysOutUnlessItsCodesSayNot) {
    // Layout is skipped if the code at 40 is 1 or the code at 44 is 2. The row with 2 and 1 swaps
    // the values to show that each code is tested against its own number.
    struct Case {
        const char* name;
        int dx, dy, width, code40, code44;
        bool lays_out;
    } cases[] = {
        {"grow", 20, 10, 343, 0, 0, true},
        {"code 1 at 40", 20, 10, 343, 1, 0, false},
        {"code 2 at 44", 20, 10, 343, 0, 2, false},
        {"both codes", 20, 10, 343, 1, 2, false},
        {"other code values", 20, 10, 343, 2, 1, true},
        {"shrink", -30, -20, 293, 0, 0, true},
    };
    // All rows act on the same panel, so each is measured against the rectangles left by the row
    // before it, not against the template.
    for (const auto& c : cases) {
        auto before = control_rects();
        unsigned erases = panel_erases();
        UI_HOST_RESIZE r{};
        r.dx = c.dx;
        r.dy = c.dy;
        r.new_width = c.width;
        r.layout_code = c.code40;
        r.state_code = c.code44;
        ASSERT_EQ(qui::host_resize(h, r), qui::InputError::ok) << c.name;
        auto after = control_rects();
        // A skipped resize must not ask for a repaint either.
        if (!c.lays_out) {
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_TRUE(same(after[i], before[i])) << c.name << " control " << i;
            EXPECT_EQ(panel_erases(), erases) << c.name;
            continue;
        }
        EXPECT_GT(panel_erases(), erases) << c.name << ": invalidated with its background";
        // The frame stretches in width only. Starting at 318 wide, "grow" makes it 338.
        const UI_RECT &f0 = before[0], &f1 = after[0];
        EXPECT_EQ(f1.left, f0.left) << c.name;
        EXPECT_EQ(f1.top, f0.top) << c.name;
        EXPECT_EQ(f1.right - f1.left, f0.right - f0.left + c.dx) << c.name;
        EXPECT_EQ(f1.bottom - f1.top, f0.bottom - f0.top) << c.name;
        // The list takes its width from new_width, not from dx, and keeps its left margin on both
        // sides: with left 2 and width 343 it becomes 343 - 2 * 2 = 339 wide. Its height follows
        // dy, so "grow" turns 208 into 218.
        const UI_RECT &l0 = before[1], &l1 = after[1];
        EXPECT_EQ(l1.left, l0.left) << c.name;
        EXPECT_EQ(l1.top, l0.top) << c.name;
        EXPECT_EQ(l1.right - l1.left, c.width - 2 * l0.left) << c.name;
        EXPECT_EQ(l1.bottom - l1.top, l0.bottom - l0.top + c.dy) << c.name;
        // The buttons follow the right edge without changing size: in "grow", "Poll now" moves
        // from left 201 to 221.
        for (size_t b : {2u, 3u}) {
            EXPECT_EQ(after[b].left, before[b].left + c.dx) << c.name;
            EXPECT_EQ(after[b].top, before[b].top) << c.name;
            EXPECT_EQ(after[b].right - after[b].left, before[b].right - before[b].left);
            EXPECT_EQ(after[b].bottom - after[b].top, before[b].bottom - before[b].top);
        }
        // Moving the controls must not reorder them, as the child order is the order of the
        // template.
        std::vector<int> order;
        auto s = qui::snapshot();
        for (const auto& ch : qui::find_window(s, h)->children)
            order.push_back(ch.id);
        EXPECT_EQ(order, (std::vector<int>{500, 100, 103, 201, 202})) << "z-order kept";
    }
}

TEST_F(StatusPanelTest, ResizeWithoutChangeDoesNotDrift) {
    UI_RECT panel_rect;
    ui_get_client_rect(panel, &panel_rect);
    UI_HOST_RESIZE r{};
    r.new_width = panel_rect.right;
    // The first one centres the list between equal margins; later ones keep all.
    ASSERT_EQ(qui::host_resize(h, r), qui::InputError::ok);
    // The starting rectangles are taken after the first resize because that one may still move the
    // list's right edge. With a left margin of 2 and a client width of 323 it goes from 320 to
    // 321.
    auto before = control_rects();
    EXPECT_EQ(before[1].right, panel_rect.right - before[1].left);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(qui::host_resize(h, r), qui::InputError::ok);
    auto after = control_rects();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(same(after[i], before[i])) << "control " << i;
}

// Adding INT_MAX to a coordinate such as 201 overflows an int, which is undefined in C++, so the
// layout has to limit its sums. The cases run in a row on one panel, so later ones start from
// rectangles already pushed to a limit. A control may shrink to nothing but must not turn inside
// out.
TEST_F(StatusPanelTest, AbsurdResizeKeepsEveryControlWithinBounds) {
    struct Case {
        int dx, dy, width;
    } cases[] = {{INT_MAX, INT_MAX, INT_MAX},
                 {INT_MIN, INT_MIN, INT_MIN},
                 {INT_MAX, INT_MIN, 0},
                 {INT_MIN, INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        UI_HOST_RESIZE r{};
        r.dx = c.dx;
        r.dy = c.dy;
        r.new_width = c.width;
        ASSERT_EQ(qui::host_resize(h, r), qui::InputError::ok);
        for (const UI_RECT& rc : control_rects()) {
            EXPECT_GE(rc.left, 0);
            EXPECT_GE(rc.top, 0);
            EXPECT_LE(rc.right, UI_MAX_COORD);
            EXPECT_LE(rc.bottom, UI_MAX_COORD);
            EXPECT_GE(rc.right, rc.left);
            EXPECT_GE(rc.bottom, rc.top);
        }
    }
}

TEST_F(StatusPanelTest, CopyPutsTheSelectedLinesOnTheClipboard) {
    // One call can add several lines: these two calls make rows 0, 1 and 2.
    console_printf("line a\nline b\n");
    console_printf("line c\n");
    ASSERT_EQ(qui::click_row(h, PANEL_LIST, 0, qui::mod_none), qui::InputError::ok);
    // With ctrl the click adds row 2 and keeps row 0, so the copy has to skip "line b" between
    // them.
    ASSERT_EQ(qui::click_row(h, PANEL_LIST, 2, qui::mod_ctrl), qui::InputError::ok);
    EXPECT_TRUE(console_lines()->head->flags & UI_NODE_SELECTED);
    ui_send_message(panel, UI_WM_COMMAND, UI_MAKEWPARAM(PANEL_COPY_COMMAND, 0), 0);
    auto s = qui::snapshot();
    EXPECT_EQ(s.clipboard, "line a\r\nline c\r\n");
    EXPECT_EQ(ui_clipboard_owner(), ui_get_dlg_item(panel, PANEL_LIST));
    // Copying does not clear the selection, so a second copy still finds lines, and it succeeds
    // without an owner window too.
    EXPECT_EQ(copy_selected_lines(console_lines(), nullptr), 1);
}

TEST_F(StatusPanelTest, CopyWithNothingSelectedLeavesTheClipboardAlone) {
    console_printf("one\ntwo\n");
    ASSERT_EQ(ui_clipboard_set_text(host, "kept"), 1);
    // The sequence number moves with each change of the clipboard, so an equal number rules out
    // even a rewrite of the same text.
    unsigned seq = ui_clipboard_sequence();
    ui_send_message(panel, UI_WM_COMMAND, UI_MAKEWPARAM(PANEL_COPY_COMMAND, 0), 0);
    EXPECT_EQ(copy_selected_lines(console_lines(), panel), 0);
    EXPECT_EQ(ui_clipboard_sequence(), seq);
    EXPECT_EQ(qui::snapshot().clipboard, "kept");
    LIST empty{};
    EXPECT_EQ(copy_selected_lines(&empty, panel), 0);
    EXPECT_EQ(copy_selected_lines(nullptr, panel), 0);
}

TEST_F(StatusPanelTest, DescriptionRequestFillsTheRecordAndLeavesStatusBeforeNextPoll) {
    LIST_DESCRIPTION d{};
    // Only the address matters; the value is never read.
    int sentinel;
    d.window = &sentinel;
    // Set to something other than 0 so that the panel is seen to clear it.
    d.reserved = 99;
    EXPECT_EQ(ui_send_message(panel, UI_MSG_LIST_DESCRIBE, 0, reinterpret_cast<UI_LPARAM>(&d)), 0);
    EXPECT_EQ(d.list, console_lines());
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.draw, reinterpret_cast<void*>(&standard_draw));
    EXPECT_EQ(d.options, 295);
    EXPECT_EQ(d.host_value, nullptr) << "what the host gives for index 4";
    EXPECT_EQ(d.window, &sentinel) << "the sixth field is not the panel's";
    // next_poll is 0 here, and with 0 the request must not touch the status line.
    EXPECT_EQ(status_text(), "Status") << "next_poll not yet known";
}

TEST_F(StatusPanelTest, DescriptionRequestShowsTheIdleTextOnceNextPollIsKnown) {
    // mktime reads these fields as local time, and -1 lets it work out daylight saving itself, so
    // the expected text is the same in any time zone. The hour is shown without a leading zero,
    // minutes and seconds with one.
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 22;
    when.tm_hour = 7;
    when.tm_min = 5;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    g_state.next_poll = static_cast<int64_t>(std::mktime(&when));
    // The list asks for its description whenever it draws.
    ui_send_dlg_item_message(panel, PANEL_LIST, UI_MSG_LIST_REDRAW, 0, 0);
    auto s = qui::snapshot();
    EXPECT_EQ(control(s, PANEL_STATUS).text, "Idle, next poll: 7:05:09");
}

TEST_F(StatusPanelTest, HundredAndFirstLineIsReleasedBeforeTheNewestIsMadeCurrent) {
    for (int i = 0; i < 100; ++i)
        console_printf("line %d\n", i);
    // Selects the very line that the next print will push out.
    ASSERT_EQ(qui::click_row(h, PANEL_LIST, 0, qui::mod_none), qui::InputError::ok);
    UI_HWND list = ui_get_dlg_item(panel, PANEL_LIST);
    // Watching starts only now, so the messages from filling the list and from the click are not
    // recorded.
    watch();
    console_printf("line 100\n");
    std::vector<Seen> to_list;
    {
        std::lock_guard<std::mutex> lock(seen_mutex);
        for (const auto& m : seen)
            if (m.window == list)
                to_list.push_back(m);
    }
    // The list must let go of the old node before that node disappears, and only then be pointed
    // at the new tail. The other order would have it work with a node about to go.
    ASSERT_EQ(to_list.size(), 2u);
    EXPECT_EQ(to_list[0].message, unsigned(UI_MSG_LIST_RELEASE));
    EXPECT_EQ(to_list[1].message, unsigned(UI_MSG_LIST_SET_CURRENT));
    EXPECT_EQ(to_list[1].wparam, 1u);
    EXPECT_EQ(to_list[1].lparam, reinterpret_cast<UI_LPARAM>(console_lines()->tail));

    auto s = qui::snapshot();
    const auto& l = control(s, PANEL_LIST).list;
    EXPECT_EQ(l.count, 100);
    // Rows count from 0, so 99 is the newest of the 100.
    EXPECT_EQ(l.current, 99);
    EXPECT_EQ(l.rows.back().texts, std::vector<std::string>{"line 100"});
    EXPECT_STREQ(static_cast<const char*>(console_lines()->head->data), "line 1");
    // The selected first line went with its node; the list holds nothing of it.
    ASSERT_EQ(qui::click_row(h, PANEL_LIST, 3, qui::mod_shift), qui::InputError::ok);
    int selected = 0;
    for (LIST_NODE* n = console_lines()->head; n; n = n->next)
        selected += (n->flags & UI_NODE_SELECTED) ? 1 : 0;
    EXPECT_EQ(selected, 1);
}

// The worker writes the console and the status line while the UI thread draws
// the list and a front end selects, copies and takes pictures: run under
// ThreadSanitizer, any overlap of a change and a walk is reported.
TEST_F(StatusPanelTest, ConsoleWriterAndListWalkerRunAtOnce) {
    ASSERT_EQ(ui_start_thread(), 1);
    std::atomic<bool> done{false};
    // Each line is written in two calls, so the other threads can meet a line that is not finished
    // yet.
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            console_printf("line %d", i);
            console_printf(" done\n");
            if (i % 10 == 0)
                ui_set_dlg_item_text(panel, PANEL_STATUS, "* Active *");
        }
        done = true;
    });
    int rounds = 0;
    while (!done) {
        auto s = qui::snapshot();
        // The limit must hold at each moment and not just at the end, even while a line is being
        // added and another dropped.
        EXPECT_LE(control(s, PANEL_LIST).list.count, 100);
        // The result is ignored on purpose, because early on the clicked row may not exist yet.
        // Plain and shift clicks take turns so that single rows and ranges are both selected while
        // lines are being dropped.
        qui::click_row(h, PANEL_LIST, rounds % 50, rounds % 2 ? qui::mod_shift : qui::mod_none);
        ui_send_message(panel, UI_WM_COMMAND, UI_MAKEWPARAM(PANEL_COPY_COMMAND, 0), 0);
        ++rounds;
    }
    // Joining first makes sure that "last" is the newest line.
    worker.join();
    console_printf("last\n");
    auto s = qui::snapshot();
    const auto& l = control(s, PANEL_LIST).list;
    EXPECT_EQ(l.count, 100);
    EXPECT_EQ(l.rows.back().texts, std::vector<std::string>{"last"});
    // Drawing the list also asks the panel for its description. As next_poll is 0, that must not
    // replace the worker's text.
    EXPECT_EQ(control(s, PANEL_STATUS).text, "* Active *");
    // If the worker had finished before the loop began, nothing would have overlapped and the test
    // would prove nothing.
    EXPECT_GT(rounds, 0);
}

} // namespace

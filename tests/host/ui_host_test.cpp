// The host's user interface with the module's real status panel and console:
// the panel fills the main window and follows its size, the console reaches
// the host's log line by line, and the configuration runs modally on the UI
// thread without holding the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ui_host.h"
#include "host/ui_main_window.h"
#include "module/console.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frontend.h"
#include "platform/ui/ui_thread.h"
#include "pop3/status_panel.h"
#include "tests/fakes/fake_host.h"

namespace {

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
std::atomic<int> g_missed{0};

std::vector<std::string> mirrored() {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    return g_lines;
}

// A small modal dialog standing in for the module's configuration.
int g_dialog_module;
const UI_CONTROL_TEMPLATE kConfigControls[] = {
    {1, "BUTTON", 0x50010001, 10, 10, 40, 14, "Save"},
    {2, "BUTTON", 0x50010000, 60, 10, 40, 14, "Cancel"},
};
const UI_DIALOG_TEMPLATE kConfigTemplate = {
    "HOSTCFG", 0x10C00040,      0, 0, 120, 40, "Configuration", nullptr, "MS Sans Serif",
    8,         kConfigControls, 2};
std::atomic<int> g_config_on_ui_thread{-1};

UI_LRESULT config_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam, UI_LPARAM) {
    if (message == UI_WM_COMMAND && (UI_LOWORD(wparam) == 1 || UI_LOWORD(wparam) == 2)) {
        ui_end_dialog(dialog, UI_LOWORD(wparam));
        return 1;
    }
    return 0;
}

int QB_CDECL test_config() {
    g_config_on_ui_thread = ui_is_ui_thread();
    return static_cast<int>(
        ui_dialog_box(&g_dialog_module, "HOSTCFG", qhost::host_ui_main_window(), config_proc, 0));
}

bool wait_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class HostUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_module_fresh(fake);
        {
            std::lock_guard<std::mutex> lock(g_lines_mutex);
            g_lines.clear();
        }
        g_missed = 0;
        ASSERT_NE(register_panel_class(), 0);
        ASSERT_EQ(ui_register_dialog_template(&g_dialog_module, &kConfigTemplate), 1);
    }
    void TearDown() override {
        qhost::host_ui_stop();
        ui_reset_for_tests();
        console_reset_for_tests();
        g_state.panel = nullptr;
    }
    void start() {
        qhost::HostUiConfig config;
        config.create_dialog = _qpmi_create_dialog;
        config.config = test_config;
        config.console_to_stdout = false;
        config.console_line = [](const std::string& line) {
            std::lock_guard<std::mutex> lock(g_lines_mutex);
            g_lines.push_back(line);
        };
        config.console_missed = [](int count) { g_missed += count; };
        std::string error;
        ASSERT_TRUE(qhost::host_ui_start(config, &error)) << error;
        main = qui::handle_of(qhost::host_ui_main_window());
        panel = qhost::host_ui_panel();
        ASSERT_NE(panel, nullptr);
    }
    static UI_RECT rect_of(const qui::Snapshot& s, uint64_t parent, int id) {
        const qui::WindowSnapshot* w = qui::find_control(s, parent, id);
        return w ? w->rect : UI_RECT{-1, -1, -1, -1};
    }
    static int width(const UI_RECT& r) { return r.right - r.left; }
    static int height(const UI_RECT& r) { return r.bottom - r.top; }

    FakeHost fake;
    uint64_t main = 0;
    UI_HWND panel = nullptr;
};

TEST_F(HostUiTest, ThePanelFillsTheMainWindowAndFollowsItsSize) {
    start();
    ASSERT_TRUE(ui_loop_running());
    qui::Snapshot s = qui::snapshot();
    const qui::WindowSnapshot* w = qui::find_window(s, main);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->class_name, qhost::kMainWindowClass);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->text, "Quorbin Distributing POP3 Client");
    const qui::WindowSnapshot* p = qui::find_window(s, qui::handle_of(panel));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parent, main);
    EXPECT_TRUE(p->visible);
    EXPECT_EQ(width(p->rect), width(w->client_rect));
    EXPECT_EQ(height(p->rect), height(w->client_rect));
    // The panel laid itself out for its new width: the list keeps its margin
    // on both sides.
    UI_RECT list = rect_of(s, p->handle, PANEL_LIST);
    EXPECT_EQ(width(list), width(w->client_rect) - 2 * list.left);
    UI_RECT button = rect_of(s, p->handle, PANEL_POLL_NOW);

    ASSERT_TRUE(qhost::host_ui_resize(800, 600));
    s = qui::snapshot();
    w = qui::find_window(s, main);
    p = qui::find_window(s, qui::handle_of(panel));
    EXPECT_EQ(width(w->screen_rect), 800);
    EXPECT_EQ(height(w->screen_rect), 600);
    EXPECT_EQ(width(p->rect), width(w->client_rect));
    UI_RECT wider_list = rect_of(s, p->handle, PANEL_LIST);
    EXPECT_EQ(width(wider_list), width(w->client_rect) - 2 * wider_list.left);
    EXPECT_EQ(height(wider_list) - height(list), 120);
    UI_RECT moved = rect_of(s, p->handle, PANEL_POLL_NOW);
    EXPECT_EQ(moved.left - button.left, 160);
    EXPECT_EQ(moved.top, button.top);

    // Smaller than the panel's minimum tracking size is not given.
    ASSERT_TRUE(qhost::host_ui_resize(50, 50));
    s = qui::snapshot();
    w = qui::find_window(s, main);
    EXPECT_GE(width(w->client_rect), 300);
    EXPECT_GE(height(w->client_rect), 160);
}

TEST_F(HostUiTest, ConsoleLinesReachTheLogOnceEachWhenComplete) {
    console_printf("written before the panel\n");
    start();
    console_printf("10:00:00 - Connecting to pop.example:110 as 'anna'\n");
    console_printf("Unable to connect or secure the connection.");
    EXPECT_TRUE(wait_until([] { return mirrored().size() == 2; }));
    // The open line is not handed on until it is complete, and then at once,
    // not only when a newer line follows.
    console_printf(" Connect to pop.example:110 failed: refused.\n");
    EXPECT_TRUE(wait_until([] { return mirrored().size() == 3; }));
    console_printf("  - 2 messages successfully retrieved.\n");
    EXPECT_TRUE(wait_until([] { return mirrored().size() == 4; }));
    qhost::host_ui_stop();
    std::vector<std::string> expected = {
        "written before the panel",
        "10:00:00 - Connecting to pop.example:110 as 'anna'",
        "Unable to connect or secure the connection. Connect to pop.example:110 failed: refused.",
        "  - 2 messages successfully retrieved.",
    };
    EXPECT_EQ(mirrored(), expected);
}

TEST_F(HostUiTest, MoreLinesThanTheConsoleKeepsAreAllMirroredInOrder) {
    start();
    for (int i = 0; i < 150; ++i)
        console_printf("line %d\n", i);
    console_printf("a\nb\nc\n");
    qhost::host_ui_stop();
    std::vector<std::string> got = mirrored();
    ASSERT_EQ(got.size(), 153u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(got[size_t(i)], "line " + std::to_string(i));
    EXPECT_EQ(got[150], "a");
    EXPECT_EQ(got[152], "c");
}

// A console call returns once the panel's list has been told, and the mirror
// walks the list while it is told: after each call the host has handed on
// exactly the lines committed so far, none late.
TEST_F(HostUiTest, TheMirrorIsExactAfterEveryConsoleCallNotOneLineLate) {
    start();
    std::string many;
    std::vector<std::string> kept;
    for (int i = 1; i <= 150; ++i) {
        many += "m" + std::to_string(i) + "\n";
        if (i > 50)
            kept.push_back("m" + std::to_string(i));
    }
    struct Call {
        std::string text;
        std::vector<std::string> handed_on; // by this call
        int missed;
    };
    std::vector<Call> calls = {
        {"abc", {}, 0},
        {"def\n", {"abcdef"}, 0},
        {"x\ny\nz", {"x", "y"}, 0},
        // One call of more lines than the list keeps: "zm1" to "m50" are
        // committed and dropped before the list is told, so neither the panel
        // nor the mirror ever sees them; the mirror counts them from the gap in
        // the numbers.  Every call of fewer than 100 lines is seen whole.
        {many, kept, 50},
        {"m151\n", {"m151"}, 0},
    };
    std::vector<std::string> expected;
    int missed = 0;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.text.substr(0, 10));
        console_printf("%s", call.text.c_str());
        expected.insert(expected.end(), call.handed_on.begin(), call.handed_on.end());
        missed += call.missed;
        EXPECT_EQ(mirrored(), expected);
        EXPECT_EQ(g_missed.load(), missed);
    }
    console_printf("left open");
    EXPECT_EQ(mirrored(), expected);
    qhost::host_ui_stop();
    expected.push_back("left open");
    EXPECT_EQ(mirrored(), expected) << "the host's last walk hands on the open line";
}

// Two threads write the console while the mirror walks it: each walk holds the
// console's lock, so every line arrives once, whole and in its writer's order.
TEST_F(HostUiTest, ConsoleWritersOnSeveralThreadsAreMirroredLineByLine) {
    start();
    constexpr int kLines = 300;
    auto writer = [](char name) {
        for (int i = 0; i < kLines; ++i)
            console_printf("%c%d\n", name, i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    qhost::host_ui_stop();
    std::vector<std::string> got = mirrored();
    ASSERT_EQ(got.size(), size_t(2 * kLines));
    int next_a = 0, next_b = 0;
    for (const std::string& line : got) {
        int& next = line[0] == 'a' ? next_a : next_b;
        EXPECT_EQ(line.substr(1), std::to_string(next)) << line;
        next = std::stoi(line.substr(1)) + 1;
    }
    EXPECT_EQ(next_a, kLines);
    EXPECT_EQ(next_b, kLines);
    EXPECT_EQ(g_missed.load(), 0);
}

TEST_F(HostUiTest, ConfigurationRunsModallyOnTheUiThreadWithoutHoldingTheCaller) {
    start();
    EXPECT_EQ(qhost::host_ui_last_config_result(), -1);
    EXPECT_EQ(qhost::host_ui_open_config(), qhost::ConfigStart::started);
    uint64_t dialog = 0;
    ASSERT_TRUE(wait_until([&] {
        qui::Snapshot s = qui::snapshot();
        for (const qui::WindowSnapshot& w : s.windows)
            if (w.text == "Configuration" && w.visible)
                dialog = w.handle;
        return dialog != 0;
    }));
    EXPECT_EQ(g_config_on_ui_thread.load(), 1);
    EXPECT_EQ(qhost::host_ui_open_config(), qhost::ConfigStart::already_open);
    // While it is open the owner is disabled and the UI thread serves input.
    qui::Snapshot s = qui::snapshot();
    EXPECT_FALSE(qui::find_window(s, main)->enabled);
    EXPECT_EQ(qui::click(dialog, 1), qui::InputError::ok);
    ASSERT_TRUE(wait_until([] { return qhost::host_ui_last_config_result() == 1; }));
    s = qui::snapshot();
    EXPECT_TRUE(qui::find_window(s, main)->enabled);
    EXPECT_EQ(qui::find_window(s, dialog), nullptr);
    EXPECT_EQ(qhost::host_ui_open_config(), qhost::ConfigStart::started);
}

// The host stopped just as a configuration opens: its dialog may come up after
// the loop has seen its end, on the leaving UI thread or on the
// configuration's own. Busy threads make the configuration's thread late to
// run, as on a loaded host; the stop still returns, every time.
TEST_F(HostUiTest, StopWhileTheConfigurationOpensDoesNotHangOnItsDialog) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&busy] {
            while (busy)
                std::this_thread::yield();
        });
    for (int round = 0; round < 300; ++round) {
        start();
        EXPECT_EQ(qhost::host_ui_open_config(), qhost::ConfigStart::started);
        std::this_thread::sleep_for(std::chrono::microseconds(round % 50));
        qhost::host_ui_stop();
        EXPECT_EQ(qhost::host_ui_open_config(), qhost::ConfigStart::unavailable);
        EXPECT_FALSE(ui_loop_running()) << "round " << round;
    }
    busy = false;
    for (std::thread& t : load)
        t.join();
}

TEST_F(HostUiTest, ResizeRecordCarriesTheChangesAtTheirOffsets) {
    UI_HOST_RESIZE r = qhost::resize_record(322, 250, 638, 458);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    auto at = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(at(0), 316);
    EXPECT_EQ(at(4), 208);
    EXPECT_EQ(at(32), 638);
    EXPECT_EQ(at(40), 0);
    EXPECT_EQ(at(44), 0);
    r = qhost::resize_record(800, 600, 700, 500);
    EXPECT_EQ(r.dx, -100);
    EXPECT_EQ(r.dy, -100);
}

} // namespace

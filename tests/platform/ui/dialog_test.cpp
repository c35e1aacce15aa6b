/*
 * Checks how dialogs are built from registered templates, laid out in pixels, closed, and run
 * modally. The fixture registers two window classes and four templates under one instance and
 * creates a host window; tests then inspect snapshots of the window tree. The modal tests start
 * the UI thread and click from the test thread, because the procedure that opens a modal dialog
 * does not return until that dialog ends. Results come back through globals: the procedure stores
 * its result first and sets g_modal_done last, and the test reads the result only after seeing the
 * flag.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"

namespace {

// Only the addresses matter: they give two distinct instance keys, and the values of the integers
// are not used.
int g_instance_a, g_instance_b;
void* const kModA = &g_instance_a;
void* const kModB = &g_instance_b;

// Shared by the modeless and the modal template, so both dialogs hold the same ids. The openers
// react to 201, and std_callback fills 105. Positions and sizes are in dialog units, not pixels.
const UI_CONTROL_TEMPLATE kControls[] = {
    {500, "BUTTON", 0x50020007, 1, 1, 100, 24, " Frame "},
    {103, "STATIC", 0x50020000, 9, 12, 60, 8, "Status"},
    {1, "BUTTON", 0x50010001, 10, 40, 40, 14, "OK"},
    {2, "BUTTON", 0x50010000, 60, 40, 40, 14, "Cancel"},
    {9, "BUTTON", 0x50010000, 110, 40, 40, 14, "Help"},
    {201, "BUTTON", 0x50010000, 10, 60, 40, 14, "Open"},
    {202, "BUTTON", 0x50010003, 60, 60, 40, 10, "Pause"},
    {105, "EDIT", 0x50810080, 10, 80, 80, 12, ""},
    {107, "EDIT", 0x508100A0, 10, 96, 80, 12, ""},
    {120, "COMBOBOX", 0x50210003, 10, 112, 80, 50, ""},
};

const UI_DIALOG_TEMPLATE kTestDialog = {"TESTDLG",
                                        0x40000040,
                                        0,
                                        0,
                                        160,
                                        130,
                                        "",
                                        "test_dialog_class",
                                        "MS Sans Serif",
                                        8,
                                        kControls,
                                        int(sizeof kControls / sizeof kControls[0])};

// Names no window class of its own, unlike kTestDialog. The caption matters: find_top_level looks
// for "Edit" to get hold of the running dialog.
const UI_DIALOG_TEMPLATE kModalDialog = {
    "MODAL", 0x10C80040, 10,
    10,      160,        130,
    "Edit",  nullptr,    "MS Sans Serif",
    8,       kControls,  int(sizeof kControls / sizeof kControls[0])};

// The unknown class does not stop registration; it makes creation fail once the controls are
// built.
const UI_CONTROL_TEMPLATE kBadControls[] = {{1, "NO_SUCH_CLASS", 0x50000000, 0, 0, 1, 1, ""}};
const UI_DIALOG_TEMPLATE kBadDialog = {"BAD", 0x40000040, 0,       0, 10,           10,
                                       "",    nullptr,    nullptr, 8, kBadControls, 1};
// A null control list is accepted here because the count is 0; with a count above 0 it is refused
// at registration.
const UI_DIALOG_TEMPLATE kThinClassDialog = {"THIN", 0x40000040,   0,       0, 10,      10,
                                             "",     "thin_class", nullptr, 8, nullptr, 0};

// Hands every message to the default dialog handling, through which the dialog procedure of each
// window is reached. Both test classes use it, so they differ only in name and window_extra.
UI_LRESULT class_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp) {
    return ui_def_dialog_proc(w, m, wp, lp);
}

std::atomic<int> g_init_calls{0};
// Starts at -1 so that the 0 expected from create_dialog_from_template can be told from a message
// that never came.
UI_LPARAM g_init_param = -1;

UI_LRESULT recording_dialog_proc(UI_HWND, unsigned m, UI_WPARAM, UI_LPARAM lp) {
    if (m == UI_WM_INITDIALOG) {
        ++g_init_calls;
        g_init_param = lp;
        return 1;
    }
    return 0;
}

UI_LRESULT modal_proc(UI_HWND dlg, unsigned m, UI_WPARAM wp, UI_LPARAM) {
    if (m == UI_WM_COMMAND && UI_LOWORD(wp) == UI_IDOK) {
        // No control has the id 7, so a result of 7 shows that the value given here travelled back
        // through ui_dialog_box, not the id of the clicked button.
        ui_end_dialog(dlg, 7);
        return 1;
    }
    if (m == UI_WM_COMMAND && UI_LOWORD(wp) == UI_IDCANCEL) {
        ui_end_dialog(dlg, 2);
        return 1;
    }
    return 0;
}

class DialogTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UI_WNDCLASS wc{};
        wc.proc = class_proc;
        wc.window_extra = UI_DLGWINDOWEXTRA;
        wc.class_name = "test_dialog_class";
        ASSERT_NE(ui_register_class(&wc), 0);
        UI_WNDCLASS thin{};
        thin.proc = class_proc;
        // Less than a dialog needs for its own data. Registering the class still succeeds; only
        // creating a dialog from it fails.
        thin.window_extra = 4;
        thin.class_name = "thin_class";
        ASSERT_NE(ui_register_class(&thin), 0);
        // All four must register, the unusable ones too, so that the later failures are known to
        // come from creation.
        for (const auto* t : {&kTestDialog, &kModalDialog, &kBadDialog, &kThinClassDialog})
            ASSERT_EQ(ui_register_dialog_template(kModA, t), 1);
        host = ui_create_window("QUI_FRAME", "Host", UI_WS_VISIBLE, 0, 0, 600, 400, nullptr, 0,
                                nullptr);
        // These globals outlive a single test, so each test starts them afresh.
        g_init_calls = 0;
        g_init_param = -1;
    }
    UI_HWND host = nullptr;
};

TEST_F(DialogTest, TemplatesAreFoundByNamePerInstance) {
    // The lookup ignores case and returns the registered address itself, not a copy, so a template
    // must live as long as its registration.
    EXPECT_EQ(ui_find_dialog_template(kModA, "testdlg"), &kTestDialog);
    EXPECT_EQ(ui_find_dialog_template(kModB, "TESTDLG"), nullptr);
    EXPECT_EQ(ui_find_dialog_template(kModA, "OTHER"), nullptr);
    UI_DIALOG_TEMPLATE unnamed = kTestDialog;
    unnamed.name = "";
    EXPECT_EQ(ui_register_dialog_template(kModB, &unnamed), 0);
    UI_DIALOG_TEMPLATE missing_controls = kTestDialog;
    missing_controls.controls = nullptr;
    EXPECT_EQ(ui_register_dialog_template(kModB, &missing_controls), 0);
}

TEST_F(DialogTest, DialogFromTemplateHasEveryControlInDialogUnits) {
    UI_HWND dlg = create_dialog_from_template(kModA, "TESTDLG", host, recording_dialog_proc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(g_init_calls.load(), 1);
    EXPECT_EQ(g_init_param, 0);
    auto s = qui::snapshot();
    const auto& d = window_in(s, dlg);
    EXPECT_EQ(d.class_name, "test_dialog_class");
    EXPECT_EQ(d.kind, "dialog");
    EXPECT_FALSE(d.visible) << "the template has no visible style";
    EXPECT_EQ(d.rect.right - d.rect.left, 240); // 160 units * 6 / 4
    EXPECT_EQ(d.rect.bottom - d.rect.top, 211); // 130 units * 13 / 8, rounded
    struct Want {
        int id;
        const char* kind;
        UI_RECT rect;
        const char* text;
    } want[] = {
        {500, "group_box", {2, 2, 152, 41}, " Frame "},
        {103, "static", {14, 20, 104, 33}, "Status"},
        {1, "default_button", {15, 65, 75, 88}, "OK"},
        {201, "button", {15, 98, 75, 121}, "Open"},
        {202, "check_box", {90, 98, 150, 114}, "Pause"},
        {105, "edit", {15, 130, 135, 150}, ""},
        {120, "drop_down_list", {15, 182, 135, 263}, ""},
    };
    // Origin and size are converted separately, each rounded to nearest with halves up, then
    // added. For control 201 the top is 60 * 13 / 8 = 97.5, so 98, and the height 14 * 13 / 8 =
    // 22.75, so 23, giving a bottom of 121. Converting the bottom edge, 74 units, would give 120.
    for (const auto& w : want) {
        const auto* c = qui::find_control(s, qui::handle_of(dlg), w.id);
        ASSERT_NE(c, nullptr) << w.id;
        EXPECT_EQ(c->kind, w.kind) << w.id;
        EXPECT_EQ(c->text, w.text) << w.id;
        EXPECT_EQ(c->rect.left, w.rect.left) << w.id;
        EXPECT_EQ(c->rect.top, w.rect.top) << w.id;
        EXPECT_EQ(c->rect.right, w.rect.right) << w.id;
        EXPECT_EQ(c->rect.bottom, w.rect.bottom) << w.id;
    }
    // The table above names seven controls; the count makes sure that all ten were created.
    EXPECT_EQ(d.children.size(), sizeof kControls / sizeof kControls[0]);
    UI_RECT r{0, 0, 4, 8};
    ASSERT_EQ(ui_map_dialog_rect(dlg, &r), 1);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 13);
}

TEST_F(DialogTest, UnusableTemplatesGiveNoDialogAndLeaveNothing) {
    const char* names[] = {"NOSUCH", "BAD", "THIN"};
    for (const char* name : names) {
        EXPECT_EQ(create_dialog_from_template(kModA, name, host, nullptr), nullptr) << name;
        EXPECT_EQ(create_dialog_from_template(kModB, "TESTDLG", host, nullptr), nullptr);
    }
    auto s = qui::snapshot();
    // Only the host is left, without children, so a dialog that failed part of the way was removed
    // again.
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_TRUE(s.windows[0].children.empty());
    EXPECT_EQ(
        create_dialog_from_template(kModA, "TESTDLG", reinterpret_cast<UI_HWND>(0x999), nullptr),
        nullptr)
        << "a parent that does not exist";
}

TEST_F(DialogTest, CloseOfADialogIsItsCancel) {
    UI_HWND dlg = create_dialog_from_template(kModA, "TESTDLG", host, modal_proc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(qui::close_window(qui::handle_of(dlg)), qui::InputError::ok);
    auto cmds = messages_to(dlg, UI_WM_COMMAND);
    // Closing must reach the dialog as exactly one command, the same one its Cancel button would
    // send.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(UI_LOWORD(cmds[0].wparam), unsigned(UI_IDCANCEL));
}

// The host window's procedure opens the modal dialog when its button is
// clicked, as a configuration entry point would.
intptr_t g_modal_result = -100;
// Set on the UI thread and polled by the test thread. The plain result variables are written
// before it, so they may be read once it is true.
std::atomic<bool> g_modal_done{false};
UI_LRESULT opener_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM) {
    if (m == UI_WM_COMMAND && UI_LOWORD(wp) == 201) {
        g_modal_result = ui_dialog_box(kModA, "MODAL", w, modal_proc, 0);
        g_modal_done = true;
        return 1;
    }
    return 0;
}

// Polls for about two seconds (400 times 5 ms), since the dialog appears on the UI thread at some
// time after the click has returned. Gives nullptr if it never shows.
UI_HWND find_top_level(const char* caption) {
    for (int i = 0; i < 400; ++i) {
        auto s = qui::snapshot();
        for (const auto& w : s.windows)
            if (w.text == caption && w.visible)
                return reinterpret_cast<UI_HWND>(w.handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

TEST_F(DialogTest, ModalDialogRunsANestedLoopAndDisablesItsOwner) {
    UI_HWND opener = create_dialog_from_template(kModA, "TESTDLG", host, nullptr);
    ASSERT_NE(opener, nullptr);
    // Swap in the opening procedure as the opener's dialog procedure.
    ui_set_window_long(opener, UI_DWLP_DLGPROC, reinterpret_cast<intptr_t>(&opener_proc));
    // The template leaves the dialog hidden, so it is shown before any click.
    ui_show_window(opener, UI_SW_SHOW);
    // An earlier test may have left the flag true, which would end the wait below at once.
    g_modal_done = false;
    ASSERT_EQ(ui_start_thread(), 1);

    ASSERT_EQ(qui::click(qui::handle_of(opener), 201), qui::InputError::ok)
        << "the click returns although the dialog it opens is still up";
    UI_HWND modal = find_top_level("Edit");
    ASSERT_NE(modal, nullptr);
    EXPECT_FALSE(g_modal_done.load());
    EXPECT_EQ(ui_is_window_enabled(opener), 0);
    // A second click is refused while the owner is disabled, so it cannot open a second modal
    // dialog.
    EXPECT_EQ(qui::click(qui::handle_of(opener), 201), qui::InputError::disabled);
    auto s = qui::snapshot();
    EXPECT_EQ(window_in(s, modal).parent, qui::handle_of(opener)) << "owned by the opener";

    ASSERT_EQ(qui::click(qui::handle_of(modal), UI_IDOK), qui::InputError::ok);
    for (int i = 0; i < 400 && !g_modal_done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(g_modal_done.load());
    EXPECT_EQ(g_modal_result, 7);
    EXPECT_EQ(ui_is_window(modal), 0);
    EXPECT_EQ(ui_is_window_enabled(opener), 1);
}

std::vector<int> g_events;
UI_HWND g_event_dialog = nullptr;
// Runs while the dialog is being set up: the test expects the text in control 105 as soon as it
// finds the dialog visible.
int std_callback(UI_HWND dlg, int event) {
    g_events.push_back(event);
    g_event_dialog = dlg;
    if (event == UI_STD_EVENT_CREATED)
        ui_set_dlg_item_text(dlg, 105, "filled");
    return 0;
}

int g_std_result = -1;
UI_LRESULT std_opener_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM) {
    if (m == UI_WM_COMMAND && UI_LOWORD(wp) == 201) {
        g_std_result = standard_dialog(w, kModA, "MODAL", std_callback);
        g_modal_done = true;
        return 1;
    }
    return 0;
}

TEST_F(DialogTest, StandardFrameReportsCreationOkAndHelp) {
    // Each case lists the clicks, the events the callback must see in order, and the result. Help
    // is reported as 4 and leaves the dialog open for OK, which is reported as 3. Cancel adds no
    // event after the creation event 1 and shows only in the result 0.
    struct Case {
        std::vector<int> clicks;
        std::vector<int> events;
        int result;
    } cases[] = {
        {{UI_STD_ID_HELP, UI_IDOK}, {1, 4, 3}, 1},
        {{UI_IDCANCEL}, {1}, 0},
    };
    UI_HWND opener = create_dialog_from_template(kModA, "TESTDLG", host, std_opener_proc);
    ASSERT_NE(opener, nullptr);
    ui_show_window(opener, UI_SW_SHOW);
    ASSERT_EQ(ui_start_thread(), 1);
    // Both cases use the same opener, so the second click on it also needs the first dialog to
    // have enabled its owner again.
    for (const auto& c : cases) {
        // Cleared before the click, while no dialog is up and the callback cannot be adding
        // events.
        g_events.clear();
        g_modal_done = false;
        ASSERT_EQ(qui::click(qui::handle_of(opener), 201), qui::InputError::ok);
        UI_HWND modal = find_top_level("Edit");
        ASSERT_NE(modal, nullptr);
        auto s = qui::snapshot();
        EXPECT_EQ(qui::find_control(s, qui::handle_of(modal), 105)->text, "filled");
        for (int id : c.clicks)
            ASSERT_EQ(qui::click(qui::handle_of(modal), id), qui::InputError::ok);
        for (int i = 0; i < 400 && !g_modal_done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(g_modal_done.load());
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(g_std_result, c.result);
    }
}

} // namespace

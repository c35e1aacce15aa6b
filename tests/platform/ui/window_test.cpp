/*
 * Exercises the window layer through its C-style calls: class registration, window lifetime,
 * texts, geometry, z-order, painting, focus and control messages. Each test starts from the clean
 * layer that UiTest sets up, creates windows, acts on them and reads the outcome back through
 * getters, the message log or a qui::snapshot. Tests that need a class of their own fill a
 * UI_WNDCLASS with make_class and must register it before creating a window of it; the others use
 * built-in classes such as QUI_FRAME and STATIC.
 */
#include <climits>
#include <cstring>
#include <string>

#include "tests/platform/ui/ui_fixture.h"

namespace {

UI_LRESULT plain_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp) {
    return ui_def_window_proc(w, m, wp, lp);
}

// Answering -1 to UI_WM_CREATE is how a procedure vetoes its own window; other messages get the
// default handling.
UI_LRESULT refusing_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp) {
    return m == UI_WM_CREATE ? -1 : ui_def_window_proc(w, m, wp, lp);
}

// Fields not set here stay zero. Only the pointer to name is stored, so the text must outlive the
// returned structure's use.
UI_WNDCLASS make_class(const char* name, int extra, UI_WNDPROC proc = plain_proc) {
    UI_WNDCLASS wc{};
    wc.proc = proc;
    wc.window_extra = extra;
    wc.cursor = ui_load_cursor(nullptr, UI_IDC_ARROW);
    wc.background = UI_COLOR_WINDOW + 1;
    wc.class_name = name;
    return wc;
}

using WindowTest = UiTest;

TEST_F(WindowTest, ClassRegistrationRefusesTakenOrUnusableNames) {
    UI_WNDCLASS wc = make_class("test_class", 16);
    EXPECT_NE(ui_register_class(&wc), 0);
    // Class names are compared without regard to letter case, so TEST_CLASS counts as taken once
    // test_class exists. The built-in names are taken from the start.
    UI_WNDCLASS same_other_case = make_class("TEST_CLASS", 0);
    EXPECT_EQ(ui_register_class(&same_other_case), 0);
    UI_WNDCLASS built_in = make_class("button", 0);
    EXPECT_EQ(ui_register_class(&built_in), 0);

    // Each row breaks one rule: empty name, null name, negative extra bytes, too many extra bytes,
    // no procedure. The names x1 to x3 differ, so a refusal cannot come from a name that an
    // earlier row took.
    struct Bad {
        const char* name;
        int extra;
        UI_WNDPROC proc;
    } bad[] = {{"", 0, plain_proc},
               {nullptr, 0, plain_proc},
               {"x1", -1, plain_proc},
               {"x2", 4096, plain_proc},
               {"x3", 0, nullptr}};
    for (const auto& b : bad) {
        UI_WNDCLASS c = make_class(b.name, b.extra, b.proc);
        EXPECT_EQ(ui_register_class(&c), 0) << (b.name ? b.name : "(null)");
    }
    UI_WNDCLASS info{};
    // The lookup ignores letter case too, but the name reported back is spelled as it was
    // registered.
    ASSERT_EQ(ui_get_class_info("Test_Class", &info), 1);
    EXPECT_EQ(info.window_extra, 16);
    EXPECT_EQ(info.background, UI_COLOR_WINDOW + 1);
    EXPECT_STREQ(info.class_name, "test_class");
}

TEST_F(WindowTest, ClassWithLiveWindowsCannotBeUnregistered) {
    UI_WNDCLASS wc = make_class("frame_a", 0);
    ASSERT_NE(ui_register_class(&wc), 0);
    UI_HWND w = ui_create_window("frame_a", "A", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    // One live window is enough to block the call. The same call succeeds once the window is
    // destroyed, and from then on the name creates nothing.
    EXPECT_EQ(ui_unregister_class("frame_a", nullptr), 0);
    ui_destroy_window(w);
    EXPECT_EQ(ui_unregister_class("frame_a", nullptr), 1);
    EXPECT_EQ(ui_create_window("frame_a", "A", 0, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
}

TEST_F(WindowTest, CreationRefusedByTheProcedureLeavesNoWindow) {
    UI_WNDCLASS wc = make_class("refuser", 0, refusing_proc);
    ASSERT_NE(ui_register_class(&wc), 0);
    EXPECT_EQ(ui_create_window("refuser", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    // A null handle alone would not show a half-made window left behind, so the snapshot is
    // checked as well.
    EXPECT_TRUE(qui::snapshot().windows.empty());
}

TEST_F(WindowTest, ExtraBytesAreBoundedByTheClass) {
    UI_WNDCLASS wc = make_class("extra16", 16);
    ASSERT_NE(ui_register_class(&wc), 0);
    UI_HWND w = ui_create_window("extra16", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    // The setter returns the value it replaces: 0 from the fresh bytes, then 42 when 43 is stored.
    EXPECT_EQ(ui_set_window_long(w, 0, 42), 0);
    EXPECT_EQ(ui_set_window_long(w, 0, 43), 42);
    EXPECT_EQ(ui_get_window_long(w, 0), 43);
    // The last offset at which a whole intptr_t still fits. With 8-byte pointers that is 16 - 8 =
    // 8, so the value fills bytes 8 to 15.
    const int last = 16 - int(sizeof(intptr_t));
    EXPECT_EQ(ui_set_window_long(w, last, 7), 0);
    EXPECT_EQ(ui_get_window_long(w, last), 7);
    // With 8-byte pointers, last + 1 is 9 and would reach byte 16, one past the end. INT_MAX
    // catches a bounds check that adds the value's size to the offset and overflows. The getter
    // confirms that the 9 was not stored.
    for (int offset : {-1, last + 1, 16, INT_MAX}) {
        EXPECT_EQ(ui_set_window_long(w, offset, 9), 0) << offset;
        EXPECT_EQ(ui_get_window_long(w, offset), 0) << offset;
    }
}

TEST_F(WindowTest, TextsStatesAndStaleHandles) {
    UI_HWND top = ui_create_window("QUI_FRAME", "Main", 0, 0, 0, 200, 100, nullptr, 0, nullptr);
    UI_HWND child = ui_create_window("STATIC", "hello", UI_WS_CHILD | UI_WS_VISIBLE, 5, 5, 50, 10,
                                     top, 7, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ui_get_dlg_item(top, 7), child);
    EXPECT_EQ(ui_get_parent(child), top);

    char buf[4];
    // Four bytes hold three characters and the terminator, and the result counts only the
    // characters. The window keeps its full text, as the length of 5 shows.
    EXPECT_EQ(ui_get_dlg_item_text(top, 7, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(ui_get_window_text_length(child), 5);
    EXPECT_EQ(ui_set_dlg_item_text(top, 7, "bye"), 1);
    // No child of top has the id 8, so there is nothing to set.
    EXPECT_EQ(ui_set_dlg_item_text(top, 8, "nope"), 0);

    EXPECT_EQ(ui_enable_dlg_item(top, 7, 0), 1);
    EXPECT_EQ(ui_is_window_enabled(child), 0);
    // The disabled state shows in the style bits as well as in the getter.
    EXPECT_TRUE(ui_get_window_style(child) & UI_WS_DISABLED);
    EXPECT_EQ(ui_is_window_visible(child), 0) << "its parent is hidden";
    // The child had UI_WS_VISIBLE from the start, so showing the parent is enough to make it
    // visible.
    ui_show_window(top, UI_SW_SHOW);
    EXPECT_EQ(ui_is_window_visible(child), 1);

    // Destroying the parent destroys its child too, which turns the child's handle stale.
    ui_destroy_window(top);
    EXPECT_EQ(ui_is_window(child), 0);
    EXPECT_EQ(ui_set_window_text(child, "x"), 0);
    // The buffer starts with other text, so the empty string proves that it is written even for a
    // dead window.
    char out[8] = "junk";
    EXPECT_EQ(ui_get_window_text(child, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // A handle is never given twice, so the stale one stays dead.
    UI_HWND again = ui_create_window("QUI_FRAME", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr);
    EXPECT_NE(again, child);
    EXPECT_NE(again, top);
}

TEST_F(WindowTest, GeometryOfFramesClientAreasAndScreen) {
    UI_HWND top = ui_create_window("QUI_FRAME", "Main", UI_WS_CAPTION, 100, 50, 400, 300, nullptr,
                                   0, nullptr);
    UI_HWND framed = ui_create_window("STATIC", "", UI_WS_CHILD | UI_WS_BORDER, 10, 20, 100, 60,
                                      top, 1, nullptr);
    UI_RECT r;
    // The border takes one pixel on each side and the caption 18 at the top: 400 - 2 = 398 wide
    // and 300 - 2 - 18 = 280 high.
    ASSERT_EQ(ui_get_client_rect(top, &r), 1);
    EXPECT_EQ(r.right, 398);
    EXPECT_EQ(r.bottom, 300 - 2 - 18);
    ASSERT_EQ(ui_get_client_rect(framed, &r), 1);
    EXPECT_EQ(r.right, 98);
    EXPECT_EQ(r.bottom, 58);
    // A child's position counts from its parent's client area, not from the parent's outer corner:
    // left is 100 + 1 + 10 = 111 and top is 50 + 1 + 18 + 20 = 89.
    ASSERT_EQ(ui_get_window_rect(framed, &r), 1);
    EXPECT_EQ(r.left, 100 + 1 + 10);
    EXPECT_EQ(r.top, 50 + 1 + 18 + 20);
    EXPECT_EQ(r.right, r.left + 100);
    // The client origin of framed lies inside its own border, one pixel further in, at 112, 90 on
    // the screen.
    UI_POINT p{0, 0};
    ui_client_to_screen(framed, &p);
    EXPECT_EQ(p.x, 100 + 1 + 10 + 1);
    // The client area of top begins at 101, 69, so the point becomes 112 - 101 = 11 and 90 - 69 =
    // 21.
    ui_screen_to_client(top, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 21);
}

TEST_F(WindowTest, AbsurdSizesAndPositionsAreKeptInBounds) {
    UI_HWND w = ui_create_window("QUI_FRAME", "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    // Negative sizes become 0. In the second row left is held at UI_MAX_COORD and right cannot
    // pass it, while top is held at -UI_MAX_COORD and a height of UI_MAX_COORD brings bottom to 0.
    // The third row is within bounds and passes unchanged: -10 + 20 = 10 and 5 + 30 = 35.
    struct Case {
        int x, y, width, height;
        UI_RECT want;
    } cases[] = {
        {0, 0, -50, -1, {0, 0, 0, 0}},
        {INT_MAX, INT_MIN, INT_MAX, INT_MAX, {UI_MAX_COORD, -UI_MAX_COORD, UI_MAX_COORD, 0}},
        {-10, 5, 20, 30, {-10, 5, 10, 35}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ui_move_window(w, c.x, c.y, c.width, c.height, 1), 1);
        UI_RECT r;
        ui_get_window_rect(w, &r);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST_F(WindowTest, SetWindowPosKeepsZOrderOnlyWhenAsked) {
    UI_HWND top = ui_create_window("QUI_FRAME", "", 0, 0, 0, 100, 100, nullptr, 0, nullptr);
    UI_HWND a = ui_create_window("STATIC", "a", UI_WS_CHILD, 0, 0, 5, 5, top, 1, nullptr);
    UI_HWND b = ui_create_window("STATIC", "b", UI_WS_CHILD, 0, 0, 5, 5, top, 2, nullptr);
    auto order = [&] {
        std::vector<int> ids;
        // The snapshot needs a name here, because window_in returns a reference into it that the
        // loop goes on using.
        auto s = qui::snapshot();
        for (const auto& c : window_in(s, top).children)
            ids.push_back(c.id);
        return ids;
    };
    // UI_SWP_NOZORDER makes the null second argument meaningless, so b is moved and resized but
    // stays second.
    ui_set_window_pos(b, nullptr, 1, 1, 9, 9, UI_SWP_NOZORDER);
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    // Without that flag, null puts b in front of its siblings. The four zeros are ignored because
    // of the other two flags, so the size of 9 from the call before remains.
    ui_set_window_pos(b, nullptr, 0, 0, 0, 0, UI_SWP_NOSIZE | UI_SWP_NOMOVE);
    EXPECT_EQ(order(), (std::vector<int>{2, 1}));
    UI_RECT r;
    ui_get_window_rect(b, &r);
    EXPECT_EQ(r.right - r.left, 9) << "NOSIZE kept the size";
    (void)a;
}

TEST_F(WindowTest, ResizeTellsTheWindowItsNewClientSize) {
    UI_HWND w = ui_create_window("QUI_FRAME", "", UI_WS_BORDER, 0, 0, 10, 10, nullptr, 0, nullptr);
    ui_move_window(w, 0, 0, 52, 32, 0);
    // The border leaves 52 - 2 = 50 by 32 - 2 = 30, packed as width in the low word and height in
    // the high word. The single entry also shows that creation itself logged no UI_WM_SIZE for
    // this window.
    auto sizes = messages_to(w, UI_WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(UI_LOWORD(sizes[0].lparam), 50u);
    EXPECT_EQ(UI_HIWORD(sizes[0].lparam), 30u);
    ui_move_window(w, 5, 5, 52, 32, 0);
    EXPECT_EQ(messages_to(w, UI_WM_SIZE).size(), 1u) << "a move alone is no resize";
}

TEST_F(WindowTest, InvalidationIsCountedAndPaintedOnPump) {
    UI_HWND w = ui_create_window("QUI_FRAME", "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    // Takes care of any paint still due from creation, so that the counts below come from the two
    // invalidations alone.
    ui_pump();
    // auto makes a copy here, which is needed because the temporary snapshot is gone after this
    // statement.
    auto before = window_in(qui::snapshot(), w);
    // Only this call asks for an erase, so erase_requests rises by one although the window is
    // invalidated twice.
    ui_invalidate_rect(w, nullptr, 1);
    ui_invalidate_rect(w, nullptr, 0);
    EXPECT_GE(ui_pump(), 1);
    auto after = window_in(qui::snapshot(), w);
    EXPECT_EQ(after.erase_requests, before.erase_requests + 1);
    EXPECT_EQ(after.paints, before.paints + 1) << "two invalidations, one paint";
}

TEST_F(WindowTest, FocusFollowsDestructionAndDisabling) {
    UI_HWND w = ui_create_window("QUI_FRAME", "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    UI_HWND c = ui_create_window("EDIT", "", UI_WS_CHILD, 0, 0, 5, 5, w, 3, nullptr);
    // The setter returns the window that had the focus before, here none.
    EXPECT_EQ(ui_set_focus(c), nullptr);
    EXPECT_EQ(ui_get_focus(), c);
    // Disabling the focused window leaves the focus with no window; it does not move on to the
    // parent.
    ui_enable_window(c, 0);
    EXPECT_EQ(ui_get_focus(), nullptr);
    ui_set_focus(w);
    ui_destroy_window(w);
    EXPECT_EQ(ui_get_focus(), nullptr);
}

TEST_F(WindowTest, CheckBoxesAndDropDownListsByMessage) {
    UI_HWND w = ui_create_window("QUI_FRAME", "", 0, 0, 0, 100, 100, nullptr, 0, nullptr);
    ui_create_window("BUTTON", "Pause", UI_WS_CHILD | UI_BS_AUTOCHECKBOX, 0, 0, 5, 5, w, 202,
                     nullptr);
    UI_HWND combo = ui_create_window("COMBOBOX", "", UI_WS_CHILD | UI_CBS_DROPDOWNLIST, 0, 0, 5, 5,
                                     w, 120, nullptr);
    EXPECT_EQ(ui_check_dlg_button(w, 202, 1), 1);
    EXPECT_EQ(ui_is_dlg_button_checked(w, 202), 1);
    EXPECT_EQ(ui_check_dlg_button(w, 999, 1), 0);

    // UI_CB_ADDSTRING returns the index of the new item. Adding items selects none of them, hence
    // the -1 for the current selection.
    EXPECT_EQ(ui_send_message(combo, UI_CB_ADDSTRING, 0, reinterpret_cast<UI_LPARAM>("zero")), 0);
    EXPECT_EQ(ui_send_message(combo, UI_CB_ADDSTRING, 0, reinterpret_cast<UI_LPARAM>("one")), 1);
    EXPECT_EQ(ui_send_message(combo, UI_CB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(ui_send_message(combo, UI_CB_SETCURSEL, 1, 0), 1);
    // The text of the combo box follows the selected item.
    EXPECT_EQ(window_in(qui::snapshot(), combo).text, "one");
    // An index past the end is refused and also clears the selection, so item 1 is no longer
    // current afterwards.
    EXPECT_EQ(ui_send_message(combo, UI_CB_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(ui_send_message(combo, UI_CB_GETCURSEL, 0, 0), -1);
    // The message carries no buffer size, so the buffer must be large enough beforehand: 4
    // characters and the terminator fit in 8 bytes.
    char item[8];
    EXPECT_EQ(ui_send_message(combo, UI_CB_GETLBTEXTLEN, 0, 0), 4);
    EXPECT_EQ(ui_send_message(combo, UI_CB_GETLBTEXT, 0, reinterpret_cast<UI_LPARAM>(item)), 4);
    EXPECT_STREQ(item, "zero");
    // Two items have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(ui_send_message(combo, UI_CB_GETLBTEXT, 2, reinterpret_cast<UI_LPARAM>(item)), -1);
}

} // namespace

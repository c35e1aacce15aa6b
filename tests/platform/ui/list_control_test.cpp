/*
 * Tests the list control against an owner that keeps its rows in a plain linked list. Building the
 * control sends a describe message, and owner_proc answers with the list, a drawing procedure and
 * an owner window. From then on the control walks the owner's nodes to draw and select, and keeps
 * the selection and focus as flags on those nodes. The owner in turn must tell the control when
 * nodes go away, and may supply a lock pair that the walks hold. The last test runs both sides on
 * different threads.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"

namespace {

int g_module;
void* const kMod = &g_module;

// Controls 87 and 88 are place holders with the same rectangle. The text of 88 holds column
// entries of title, width and flags, which the framed list reads.
const UI_CONTROL_TEMPLATE kListControls[] = {
    {103, "STATIC", 0x50020000, 9, 12, 122, 8, "Status"},
    {87, "STATIC", 0x40800006, 1, 27, 212, 128, ""},
    {88, "STATIC", 0x40800006, 1, 27, 212, 128, "Host,115,17;Username,70,17;Local,54,17"},
};
const UI_DIALOG_TEMPLATE kListDialog = {
    "LISTDLG", 0x50000040, 0, 0, 215, 160, "", nullptr, "MS Sans Serif", 8, kListControls, 3};

// The owner of the shown list: a plain base-library list of heap texts.
struct Owner {
    LIST list{};
    // Null means owner_proc hands out standard_draw. Set it before build(), since the description
    // is asked for at that point.
    UI_LIST_DRAW_FN draw = nullptr;
    void* window = nullptr;
    int describe_calls = 0;
    std::vector<LIST_NODE*> activated;
};
// Set while a ListTest is between set-up and teardown. Outside that span it is null and owner_proc
// answers 0.
Owner* g_owner = nullptr;

std::mutex g_list_mutex;
// Atomic because the tests read it without holding the mutex.
std::atomic<int> g_lock_depth{0};
std::atomic<int> g_lock_calls{0};
void list_lock() {
    g_list_mutex.lock();
    ++g_lock_depth;
    ++g_lock_calls;
}
void list_unlock() {
    // Lowered before the mutex is released. In the other order a second thread could lock and
    // raise the depth to 2 first, and lock_checking_draw would report a fault that is not there.
    --g_lock_depth;
    g_list_mutex.unlock();
}

UI_LRESULT owner_proc(UI_HWND, unsigned m, UI_WPARAM, UI_LPARAM lp) {
    if (m == UI_MSG_LIST_DESCRIBE && g_owner != nullptr) {
        auto* d = reinterpret_cast<UI_LIST_DESCRIPTION*>(lp);
        ++g_owner->describe_calls;
        d->list = &g_owner->list;
        d->draw = reinterpret_cast<void*>(g_owner->draw ? g_owner->draw : standard_draw);
        // An arbitrary marker that the build test expects to find again in the snapshot.
        d->options = 295;
        d->window = g_owner->window;
        return 1;
    }
    if (m == UI_MSG_LIST_ACTIVATED && g_owner != nullptr) {
        // For an activation lp carries the node itself, not a row number.
        g_owner->activated.push_back(reinterpret_cast<LIST_NODE*>(lp));
        return 1;
    }
    return 0;
}

LIST_NODE* add_line(LIST* list, const char* text) {
    // The node owns a heap copy of the text. Whoever removes the node has to free that copy first,
    // as free_lines and the tests that delete rows do.
    return add_list_item_a(list, strdup(text), 0);
}

void free_lines(LIST* list) {
    // Frees the texts while the nodes are still linked; del_list then releases the nodes, and
    // after that their data pointers would be out of reach.
    for (LIST_NODE* n = list->head; n; n = n->next)
        std::free(n->data);
    del_list(list);
}

// Gives null when i is past the end, and the head for a negative i.
LIST_NODE* node_at(LIST* list, int i) {
    LIST_NODE* n = list->head;
    while (n && i-- > 0)
        n = n->next;
    return n;
}

class ListTest : public UiTest {
  protected:
    // Leaves the list control unbuilt, so a test can add rows or choose a drawing procedure before
    // calling build().
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(ui_register_dialog_template(kMod, &kListDialog), 1);
        setup_list(&owner.list, 0, 0, 0);
        g_owner = &owner;
        dlg = create_dialog_from_template(kMod, "LISTDLG", nullptr, owner_proc);
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override {
        // The owner and its rows stay valid until the base teardown is done, in case a message
        // still reaches owner_proc.
        UiTest::TearDown();
        free_lines(&owner.list);
        g_owner = nullptr;
    }
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            add_line(&owner.list, ("line " + std::to_string(i)).c_str());
    }
    // Puts a list with id 100 in the place of control 87. It works once per test, since the place
    // holder is used up.
    UI_HWND build() {
        UI_HWND l = list_by_template(dlg, 87, 100, 1);
        EXPECT_NE(l, nullptr);
        return l;
    }
    // The result refers into s, so the snapshot has to outlive it. Throws when control 100 is
    // absent or is no list, which ends the test at once instead of following a null pointer.
    const qui::WindowSnapshot& list_snap(const qui::Snapshot& s) {
        const auto* c = qui::find_control(s, qui::handle_of(dlg), 100);
        if (c == nullptr || !c->has_list)
            throw std::runtime_error("no list 100");
        return *c;
    }
    // Reads the flags straight from the owner's nodes, which makes it independent of what a
    // snapshot reports.
    std::vector<int> selected() {
        std::vector<int> out;
        int i = 0;
        for (LIST_NODE* n = owner.list.head; n; n = n->next, ++i)
            if (n->flags & UI_NODE_SELECTED)
                out.push_back(i);
        return out;
    }
    Owner owner;
    UI_HWND dlg = nullptr;
};

TEST_F(ListTest, BuiltInPlaceOfThePlaceHolderAndAsksForItsDescription) {
    auto before = window_in(qui::snapshot(), dlg);
    UI_HWND l = build();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(owner.describe_calls, 1);
    auto s = qui::snapshot();
    EXPECT_EQ(qui::find_control(s, qui::handle_of(dlg), 87), nullptr) << "the place holder goes";
    const auto& ls = list_snap(s);
    // find_control searches a whole snapshot, so the window saved before the build is wrapped in
    // one to look up the old place holder.
    qui::Snapshot earlier;
    earlier.windows.push_back(before);
    const auto* ph = qui::find_control(earlier, qui::handle_of(dlg), 87);
    ASSERT_NE(ph, nullptr);
    EXPECT_EQ(ls.rect.left, ph->rect.left);
    EXPECT_EQ(ls.rect.top, ph->rect.top);
    EXPECT_EQ(ls.rect.right, ph->rect.right);
    EXPECT_EQ(ls.rect.bottom, ph->rect.bottom);
    EXPECT_EQ(ls.kind, "list");
    EXPECT_TRUE(ls.visible);
    EXPECT_EQ(ls.list.options, 295);
    EXPECT_EQ(ls.list.build_options, 1);
    // The template order is 103, 87, 88, so index 1 is the slot that 87 held.
    EXPECT_EQ(window_in(s, dlg).children[1].id, 100) << "keeps the place holder's z-order";

    EXPECT_EQ(list_by_template(dlg, 87, 101, 1), nullptr) << "the place holder is gone";
    EXPECT_EQ(list_by_template(dlg, 88, 103, 1), nullptr) << "id 103 is taken";
    auto after = qui::snapshot();
    EXPECT_NE(qui::find_control(after, qui::handle_of(dlg), 88), nullptr)
        << "a refused build leaves the place holder";
}

TEST_F(ListTest, RowsAreDrawnByTheDescriptionsProcedureAndRecorded) {
    fill(3);
    build();
    auto s = qui::snapshot();
    const auto& l = list_snap(s).list;
    EXPECT_EQ(l.count, 3);
    ASSERT_EQ(l.rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.rows[size_t(i)].index, i);
        EXPECT_EQ(l.rows[size_t(i)].texts, std::vector<std::string>{"line " + std::to_string(i)});
        // Row positions count from the top of the list, not of the dialog.
        EXPECT_EQ(l.rows[size_t(i)].rect.top, i * UI_LIST_ROW_HEIGHT);
    }
    // Each row: its clip, the background, then the text clipped and opaque.
    ASSERT_GE(l.draw_ops.size(), 3u);
    // The first three operations belong to row 0.
    EXPECT_EQ(l.draw_ops[0].kind, UiDrawKind::clip);
    EXPECT_EQ(l.draw_ops[1].kind, UiDrawKind::fill);
    EXPECT_EQ(l.draw_ops[1].bk_color, ui_get_sys_color(UI_COLOR_WINDOW));
    EXPECT_EQ(l.draw_ops[2].kind, UiDrawKind::text);
    EXPECT_TRUE(l.draw_ops[2].clipped);
    EXPECT_TRUE(l.draw_ops[2].opaque);
    EXPECT_EQ(l.draw_ops[2].x, 2);
    EXPECT_EQ(l.draw_ops[2].text_color, ui_get_sys_color(UI_COLOR_WINDOWTEXT));
}

UI_HWND g_drawn_owner = nullptr;
std::vector<unsigned> g_drawn_states;
void custom_draw(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state, UI_HWND owner) {
    g_drawn_owner = owner;
    g_drawn_states.push_back(state);
    standard_drawing_setup(dc, row, state);
    char text[32];
    std::snprintf(text, sizeof text, "<%s>", static_cast<const char*>(node->data));
    ui_dc_ext_text_out(dc, row->left, row->top, 0, nullptr, text, -1);
}

TEST_F(ListTest, DrawingProcedureGetsTheStateAndTheOwnerWindow) {
    fill(2);
    // Both fields are copied into the description during build(), so setting them later would come
    // too late for this control.
    owner.draw = custom_draw;
    owner.window = dlg;
    g_drawn_states.clear();
    UI_HWND l = build();
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 1, qui::mod_none), qui::InputError::ok);
    // Discards states noted during the build and the click. The vector compared below then holds
    // one entry per row from the snapshot alone.
    g_drawn_states.clear();
    auto s = qui::snapshot();
    EXPECT_EQ(g_drawn_owner, dlg);
    EXPECT_EQ(g_drawn_states, (std::vector<unsigned>{0, UI_NODE_SELECTED | UI_NODE_FOCUS}));
    const auto& rows = list_snap(s).list.rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].texts, std::vector<std::string>{"<line 1>"});
    EXPECT_TRUE(rows[1].selected);
    EXPECT_TRUE(rows[1].focus);
    (void)l;
}

TEST_F(ListTest, SelectionByClickCtrlClickAndShiftClick) {
    // One click, its modifier keys and the rows that must be selected after it.
    struct Step {
        int row;
        unsigned mods;
        std::vector<int> want;
    };
    // A plain or ctrl click sets the anchor and a shift click leaves it. After a click on 3, shift
    // on 5 gives 3 to 5, and shift on 0 then gives 0 to 3. In the last case ctrl on 4 moves the
    // anchor, so ctrl-shift on 6 adds 4 to 6 while row 0 stays selected.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"plain click selects one", {{2, 0, {2}}, {4, 0, {4}}}},
        {"ctrl adds and removes",
         {{1, 0, {1}}, {3, qui::mod_ctrl, {1, 3}}, {1, qui::mod_ctrl, {3}}}},
        {"shift selects from the anchor", {{1, 0, {1}}, {4, qui::mod_shift, {1, 2, 3, 4}}}},
        {"shift keeps the anchor",
         {{3, 0, {3}}, {5, qui::mod_shift, {3, 4, 5}}, {0, qui::mod_shift, {0, 1, 2, 3}}}},
        {"ctrl-shift adds a range",
         {{0, 0, {0}},
          {4, qui::mod_ctrl, {0, 4}},
          {6, qui::mod_ctrl | qui::mod_shift, {0, 4, 5, 6}}}},
    };
    fill(8);
    build();
    for (const auto& c : cases) {
        // Clears the flags but not the anchor held by the control. Each case therefore has to
        // begin with a plain click, which sets a new one.
        for (LIST_NODE* n = owner.list.head; n; n = n->next)
            n->flags = 0;
        for (const auto& st : c.steps) {
            ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, st.row, st.mods),
                      qui::InputError::ok);
            EXPECT_EQ(selected(), st.want) << c.name << " after row " << st.row;
            // Focus moves with each click, including a ctrl click that takes its row out of the
            // selection.
            int focus_count = 0;
            for (LIST_NODE* n = owner.list.head; n; n = n->next)
                focus_count += (n->flags & UI_NODE_FOCUS) ? 1 : 0;
            EXPECT_EQ(focus_count, 1) << c.name;
            EXPECT_TRUE(node_at(&owner.list, st.row)->flags & UI_NODE_FOCUS) << c.name;
        }
    }
    auto s = qui::snapshot();
    // Row 6 is the last click of the last case, so this value changes if the cases are reordered.
    EXPECT_EQ(list_snap(s).list.current, 6);
}

TEST_F(ListTest, ActivationSelectsTheRowAndTellsTheOwner) {
    fill(4);
    build();
    ASSERT_EQ(qui::activate_row(qui::handle_of(dlg), 100, 2), qui::InputError::ok);
    ASSERT_EQ(owner.activated.size(), 1u);
    EXPECT_EQ(owner.activated[0], node_at(&owner.list, 2));
    EXPECT_EQ(selected(), std::vector<int>{2});
    auto acts = messages_to(dlg, UI_MSG_LIST_ACTIVATED);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].wparam, 100u);
    // Four rows make 3 the last valid index. The refused call must not reach the owner, which the
    // unchanged count confirms.
    EXPECT_EQ(qui::activate_row(qui::handle_of(dlg), 100, 4), qui::InputError::bad_row);
    EXPECT_EQ(owner.activated.size(), 1u);
}

TEST_F(ListTest, SetCurrentMakesTheNodeTheFocusAndScrollsItIntoView) {
    fill(40);
    UI_HWND l = build();
    auto s = qui::snapshot();
    // The number of visible rows depends on the control's height, so it is measured. The two
    // checks below make sure that the last row starts out of view and that scrolling is really
    // needed.
    const int shown = int(list_snap(s).list.rows.size());
    ASSERT_GT(shown, 5);
    ASSERT_LT(shown, 40);
    ui_send_message(l, UI_MSG_LIST_SET_CURRENT, 1, reinterpret_cast<UI_LPARAM>(owner.list.tail));
    s = qui::snapshot();
    const auto& ls = list_snap(s).list;
    EXPECT_EQ(ls.current, 39);
    // The view moves just far enough to put the last row at the bottom: with 10 rows shown, top
    // would be 30.
    EXPECT_EQ(ls.top, 40 - shown);
    EXPECT_EQ(ls.rows.back().index, 39);
    EXPECT_TRUE(ls.rows.back().focus);
    EXPECT_TRUE(owner.list.tail->flags & UI_NODE_FOCUS);
    // Anything but wparam 1 is no request.
    ui_send_message(l, UI_MSG_LIST_SET_CURRENT, 0, reinterpret_cast<UI_LPARAM>(owner.list.head));
    EXPECT_EQ(list_snap(qui::snapshot()).list.current, 39);
}

TEST_F(ListTest, ReleaseForgetsRememberedNodes) {
    fill(6);
    UI_HWND l = build();
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 0, qui::mod_none), qui::InputError::ok);
    // The anchor (line 0) goes; the owner says so.
    LIST_NODE* first = owner.list.head;
    std::free(first->data);
    // The text goes before the node, because the node holds the pointer to it.
    del_list_item(&owner.list, first);
    ui_send_message(l, UI_MSG_LIST_RELEASE, 0, 0);
    // With no anchor a shift click acts like a plain one, so row 2 alone is selected and not a
    // range from row 0.
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 2, qui::mod_shift), qui::InputError::ok);
    EXPECT_EQ(selected(), std::vector<int>{2}) << "no anchor is left to extend from";
    auto s = qui::snapshot();
    EXPECT_EQ(list_snap(s).list.count, 5);
    EXPECT_EQ(list_snap(s).list.rows[0].texts[0], "line 1");
}

TEST_F(ListTest, NodeFreedBeforeItsReleaseNoticeIsNeverFollowed) {
    fill(3);
    UI_HWND l = build();
    // Together with the click below, this makes the control remember the tail as both current row
    // and anchor, the two pointers that are about to go stale.
    ui_send_message(l, UI_MSG_LIST_SET_CURRENT, 1, reinterpret_cast<UI_LPARAM>(owner.list.tail));
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 2, qui::mod_none), qui::InputError::ok);
    LIST_NODE* last = owner.list.tail;
    std::free(last->data);
    del_list_item(&owner.list, last); // freed; the notice has not come yet
    auto s = qui::snapshot();         // would touch freed memory if it followed the pointer
    EXPECT_EQ(list_snap(s).list.count, 2);
    // A remembered node that is no longer in the list counts as no current row, reported as -1.
    EXPECT_EQ(list_snap(s).list.current, -1);
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 1, qui::mod_shift), qui::InputError::ok);
    EXPECT_EQ(selected(), std::vector<int>{1});
}

TEST_F(ListTest, RedrawShowsChangedContents) {
    fill(2);
    UI_HWND l = build();
    EXPECT_EQ(list_snap(qui::snapshot()).list.rows[0].texts[0], "line 0");
    std::free(owner.list.head->data);
    // The text is swapped inside the same node, so the control's remembered nodes stay valid and a
    // redraw is enough; no release message is needed.
    owner.list.head->data = strdup("changed");
    EXPECT_EQ(ui_send_message(l, UI_MSG_LIST_REDRAW, 0, 0), 1);
    EXPECT_EQ(list_snap(qui::snapshot()).list.rows[0].texts[0], "changed");
}

TEST_F(ListTest, ScrollingStaysWithinTheRows) {
    fill(30);
    build();
    auto shown = int(list_snap(qui::snapshot()).list.rows.size());
    // A top that names an existing row is accepted but held to 30 - shown, so 29 succeeds without
    // leaving blank space below the last row. Values outside 0 to 29 are refused, and the last two
    // cases expect the position left by the second.
    struct Case {
        int top;
        qui::InputError err;
        int want_top;
    } cases[] = {{3, qui::InputError::ok, 3},
                 {29, qui::InputError::ok, 30 - shown},
                 {-1, qui::InputError::bad_value, 30 - shown},
                 {30, qui::InputError::bad_value, 30 - shown}};
    for (const auto& c : cases) {
        EXPECT_EQ(qui::scroll_list(qui::handle_of(dlg), 100, c.top), c.err) << c.top;
        auto s = qui::snapshot();
        const auto& ls = list_snap(s).list;
        EXPECT_EQ(ls.top, c.want_top) << c.top;
        EXPECT_EQ(ls.rows.front().index, c.want_top) << c.top;
    }
}

// Starts true and can just be cleared, so one badly locked row among many is enough to fail the
// test.
bool g_locked_while_drawing = true;
void lock_checking_draw(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                        UI_HWND owner) {
    // Depth 0 means that the row was drawn without the lock.
    if (g_lock_depth.load() != 1)
        g_locked_while_drawing = false;
    standard_draw(node, dc, row, state, owner);
}

TEST_F(ListTest, WalksHoldTheOwnersLock) {
    fill(3);
    owner.draw = lock_checking_draw;
    UI_HWND l = build();
    // Preset to real functions, so the null values expected below show that the call wrote them.
    UI_LIST_LOCK_FN got_lock = list_lock, got_unlock = list_unlock;
    EXPECT_EQ(ui_list_get_lock(l, &got_lock, &got_unlock), 1);
    EXPECT_EQ(got_lock, nullptr) << "no lock given yet";
    EXPECT_EQ(got_unlock, nullptr);
    EXPECT_EQ(ui_list_set_lock(l, list_lock, nullptr), 0) << "a lock needs its unlock";
    ASSERT_EQ(ui_list_set_lock(l, list_lock, list_unlock), 1);
    EXPECT_EQ(ui_list_get_lock(l, &got_lock, &got_unlock), 1);
    EXPECT_EQ(got_lock, list_lock) << "another walker gets the owner's pair";
    EXPECT_EQ(got_unlock, list_unlock);
    EXPECT_EQ(ui_list_get_lock(dlg, &got_lock, &got_unlock), 0) << "a dialog is no list";
    // A failed query also clears the outputs, which still held the owner's pair from the call
    // before.
    EXPECT_EQ(got_lock, nullptr);
    g_lock_calls = 0;
    g_locked_while_drawing = true;
    ui_send_message(l, UI_MSG_LIST_REDRAW, 0, 0);
    auto s = qui::snapshot();
    EXPECT_TRUE(g_locked_while_drawing);
    // Redraw and snapshot may each walk the rows, so the number of lock calls is left open. What
    // counts is that each was released again.
    EXPECT_GE(g_lock_calls.load(), 1);
    EXPECT_EQ(g_lock_depth.load(), 0);
    EXPECT_TRUE(list_snap(s).list.has_lock);
    g_lock_calls = 0;
    ASSERT_EQ(qui::click_row(qui::handle_of(dlg), 100, 1, qui::mod_none), qui::InputError::ok);
    // Exactly one call: the click takes the lock once for its whole walk and does not let go
    // halfway.
    EXPECT_EQ(g_lock_calls.load(), 1) << "a row click walks under the lock too";
}

TEST_F(ListTest, FramedListTakesItsColumnsFromTheTemplateText) {
    // Builds header 150 and list 101 from the one place holder 88.
    UI_HWND l = create_framed_list_by_template(dlg, 88, 101, 150, 15, 1);
    ASSERT_NE(l, nullptr);
    UI_HWND header = ui_get_dlg_item(dlg, 150);
    ASSERT_NE(header, nullptr);
    auto s = qui::snapshot();
    const auto* h = qui::find_control(s, qui::handle_of(dlg), 150);
    const auto* ls = qui::find_control(s, qui::handle_of(dlg), 101);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(h->kind, "header");
    EXPECT_EQ(h->rect.bottom, ls->rect.top) << "rows start below the header";
    ASSERT_EQ(h->list.columns.size(), 3u);
    EXPECT_EQ(h->list.columns[0].title, "Host");
    EXPECT_EQ(h->list.columns[1].title, "Username");
    EXPECT_EQ(h->list.columns[2].flags, 17);

    // The cell takes its left and right from the column and its top and bottom from this row. The
    // expected edges match the template widths times 1.5: 115 gives 172.5, rounded to 173; 70 adds
    // 105 to reach 278; 54 adds 81 to reach 359.
    UI_RECT row{0, 32, 400, 48};
    struct Case {
        int column;
        int ok;
        int left, right;
    } cases[] = {{0, 1, 0, 173}, {1, 1, 173, 278}, {2, 1, 278, 359}, {3, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        // Filled with 9s so that the zeros expected for columns 3 and -1 show the cell being
        // cleared on refusal.
        UI_RECT cell{9, 9, 9, 9};
        EXPECT_EQ(ldu_get_drawing_cell(header, c.column, &row, &cell), c.ok) << c.column;
        EXPECT_EQ(cell.left, c.left) << c.column;
        EXPECT_EQ(cell.right, c.right) << c.column;
        if (c.ok) {
            EXPECT_EQ(cell.top, 32);
            EXPECT_EQ(cell.bottom, 48);
        }
    }
    // Place holder 88 was used up by the first build, so a second one has nothing to replace.
    EXPECT_EQ(create_framed_list_by_template(dlg, 88, 102, 151, 15, 1), nullptr);
}

// The list's owner changes it on a worker thread while the UI thread draws
// it and a front end clicks rows and takes pictures: the changes and the
// walks must never overlap (run under ThreadSanitizer).
TEST_F(ListTest, OwnerChangesAndListWalksDoNotOverlap) {
    fill(5);
    UI_HWND l = build();
    ASSERT_EQ(ui_list_set_lock(l, list_lock, list_unlock), 1);
    ASSERT_EQ(ui_start_thread(), 1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            bool removed = false;
            LIST_NODE* newest;
            {
                // Covers each change to the nodes and their texts, and ends before the messages
                // below. The UI thread needs this same mutex to walk the list, so sending while
                // holding it would leave both threads waiting for each other.
                std::lock_guard<std::mutex> g(g_list_mutex);
                newest = add_line(&owner.list, ("new " + std::to_string(i)).c_str());
                // The list grows from 5 to 20, and from then on each new row pushes out the
                // oldest. A count of 21 exists just inside the lock.
                if (owner.list.count > 20) {
                    LIST_NODE* old = owner.list.head;
                    std::free(old->data);
                    del_list_item(&owner.list, old);
                    removed = true;
                }
                // Rewrites the row before the newest, so the newest keeps its own text until the
                // next round. That is why the final row still reads "new 399".
                if (owner.list.tail->prev != nullptr) {
                    std::free(owner.list.tail->prev->data);
                    owner.list.tail->prev->data = strdup("replaced");
                }
            }
            // Sent after the lock is let go, as the owner must.
            if (removed)
                ui_send_message(l, UI_MSG_LIST_RELEASE, 0, 0);
            // The node is still valid here because this thread alone removes rows, and it takes
            // them from the head.
            ui_send_message(l, UI_MSG_LIST_SET_CURRENT, 1, reinterpret_cast<UI_LPARAM>(newest));
        }
        stop = true;
    });
    int pictures = 0;
    while (!stop) {
        auto s = qui::snapshot();
        EXPECT_LE(list_snap(s).list.count, 21);
        // The result is left unchecked: early on the list has fewer than 20 rows, and a row past
        // its end is refused.
        qui::click_row(qui::handle_of(dlg), 100, pictures % 20, qui::mod_shift);
        ++pictures;
    }
    writer.join();
    // The last row click may have come after the last "make current".
    ui_send_message(l, UI_MSG_LIST_SET_CURRENT, 1, reinterpret_cast<UI_LPARAM>(owner.list.tail));
    auto s = qui::snapshot();
    const auto& ls = list_snap(s).list;
    EXPECT_EQ(ls.count, 20);
    EXPECT_EQ(ls.current, 19);
    EXPECT_EQ(ls.rows.back().texts[0], "new 399");
    EXPECT_GT(pictures, 0);
}

} // namespace

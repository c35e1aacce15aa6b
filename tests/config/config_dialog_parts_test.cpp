// Parts of the configuration dialogs on their own: the row drawing of the
// list of definitions, the centring of a window, the copy of a control's
// text, and the templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/account.h"
#include "config/account_row.h"
#include "config/center_window.h"
#include "config/dialog_text.h"
#include "platform/ui/device_context.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/window.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

namespace {

// Windows live in state shared by the whole process. It is reset on both sides of a test, so that
// a test neither finds windows from an earlier one nor leaves its own.
class ConfigPartsTest : public ::testing::Test {
  protected:
    void SetUp() override { ui_reset_for_tests(); }
    void TearDown() override { ui_reset_for_tests(); }
};

// ---- row drawing ------------------------------------------------------------------

class AccountRowTest : public ConfigPartsTest {
  protected:
    void SetUp() override {
        // Has to run before the windows are created, since the reset would take them away again.
        ConfigPartsTest::SetUp();
        owner_ = ui_create_window("STATIC", "", UI_WS_VISIBLE, 0, 0, 600, 400, nullptr, 0, nullptr);
        // The list and its column header, built from the column template of
        // "CONFIG" as the dialog builds them.
        ui_create_window("STATIC", "Host,115,17;Username,70,17;Local,54,17", UI_WS_CHILD, 0, 0, 500,
                         200, owner_, CONFIG_COLUMNS, nullptr);
        ASSERT_NE(create_framed_list_by_template(owner_, CONFIG_COLUMNS, CONFIG_LIST, CONFIG_HEADER,
                                                 15, 1),
                  nullptr);
        // The header control knows the column positions; cell asks it for the place where each
        // text should appear.
        header_ = ui_get_dlg_item(owner_, CONFIG_HEADER);
        dc_ = ui_dc_create();
    }
    // Undoes SetUp in reverse order: first the drawing context, then the windows.
    void TearDown() override {
        ui_dc_destroy(dc_);
        ConfigPartsTest::TearDown();
    }

    // Draws one row and returns the recorded drawing operations. A null entry becomes a null node,
    // which is how a row without an item is drawn. Node flags and state are separate parameters
    // because the drawing function receives both. Tests with several cases make a new dc_ for
    // each, so that the operations they count belong to one row.
    std::vector<UiDrawOp> draw(ACCOUNT_ENTRY* entry, uint16_t node_flags, unsigned state) {
        LIST_NODE node{};
        node.flags = node_flags;
        node.data = entry;
        draw_account_row(entry ? &node : nullptr, dc_, &row_, state, owner_);
        return ui_dc_ops(dc_);
    }

    // The result points into ops, so the caller must keep that vector alive and unchanged; passing
    // the result of draw directly would leave dangling pointers.
    static std::vector<const UiDrawOp*> texts(const std::vector<UiDrawOp>& ops) {
        std::vector<const UiDrawOp*> out;
        for (const auto& op : ops)
            if (op.kind == UiDrawKind::text)
                out.push_back(&op);
        return out;
    }

    UI_RECT cell(int column) {
        UI_RECT c{};
        EXPECT_EQ(ldu_get_drawing_cell(header_, column, &row_, &c), 1);
        return c;
    }

    UI_HWND owner_ = nullptr;
    UI_HWND header_ = nullptr;
    UI_DC* dc_ = nullptr;
    // The row is 16 units high and does not start at the top, so a drawing routine that ignored
    // the row's position would not go unnoticed in the focus rectangle test.
    UI_RECT row_{0, 32, 480, 48};
};

ACCOUNT_ENTRY entry_of(const char* host, int port, const char* user, const char* local, int flags) {
    ACCOUNT_ENTRY e{};
    std::snprintf(e.host, sizeof e.host, "%s", host);
    std::snprintf(e.username, sizeof e.username, "%s", user);
    // Each entry carries this password so that a test can search the drawn texts for it.
    std::snprintf(e.password, sizeof e.password, "%s", "hidden-password");
    std::snprintf(e.local_user, sizeof e.local_user, "%s", local);
    e.port = port;
    e.flags = flags;
    return e;
}

// The port follows the host after a colon in each case: an empty host gives ":110" and port -1
// gives "h:-1". Empty user names still produce a text operation, so there are always three, one
// for each column.
TEST_F(AccountRowTest, ColumnsShowHostAndPortUserAndLocalUserInTheirCells) {
    struct Case {
        ACCOUNT_ENTRY entry;
        std::vector<std::string> texts;
    } cases[] = {
        {entry_of("pop.example.test", 995, "alice", "al", 0),
         {"pop.example.test:995", "alice", "al"}},
        {entry_of("", 110, "", "", 0), {":110", "", ""}},
        {entry_of("h", -1, "u", "", 0), {"h:-1", "u", ""}},
    };
    for (auto& c : cases) {
        ui_dc_destroy(dc_);
        dc_ = ui_dc_create();
        auto ops = draw(&c.entry, 0, 0);
        auto t = texts(ops);
        ASSERT_EQ(t.size(), 3u);
        for (int col = 0; col < 3; ++col) {
            SCOPED_TRACE(col);
            EXPECT_EQ(t[size_t(col)]->text, c.texts[size_t(col)]);
            UI_RECT expected = cell(col);
            EXPECT_EQ(t[size_t(col)]->rect.left, expected.left);
            EXPECT_EQ(t[size_t(col)]->rect.right, expected.right);
            // Just the host column is indented: its text starts at the cell's left edge plus 2,
            // the others exactly at the edge. The clipping rectangle itself is not moved.
            EXPECT_EQ(t[size_t(col)]->x, expected.left + (col == 0 ? 2 : 0))
                << "the host column starts two pixels in";
            EXPECT_TRUE(t[size_t(col)]->clipped);
            EXPECT_TRUE(t[size_t(col)]->opaque);
        }
        // Looks through all operations, not just the three texts.
        for (const auto& op : ops)
            EXPECT_EQ(op.text.find("hidden-password"), std::string::npos);
    }
}

// Fields filled to the last byte have no terminator, so the length must come from the field size.
// The host is cut to 127 characters and the port is still added, 131 characters in all; the user
// name is drawn in full.
TEST_F(AccountRowTest, HostFilledToTheLastByteIsDrawnWithoutReadingBeyondIt) {
    ACCOUNT_ENTRY e = entry_of("", 110, "u", "", 0);
    std::memset(e.host, 'h', sizeof e.host); // no terminator inside the field
    std::memset(e.username, 'u', sizeof e.username);
    auto ops = draw(&e, 0, 0);
    auto t = texts(ops);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->text, std::string(127, 'h') + ":110");
    EXPECT_EQ(t[1]->text, std::string(sizeof e.username, 'u'));
}

TEST_F(AccountRowTest, DisabledDefinitionIsGreyAndTheColourIsRestoredAfterwards) {
    // Grey wins over the selection: the second case is both disabled and selected and is still
    // grey. Other flags do not change the colour, so the last case gets the normal text colour of
    // a selected row.
    struct Case {
        int flags;
        unsigned state;
        UI_COLORREF text_colour;
    } cases[] = {
        {ACCOUNT_DISABLED, 0, UI_RGB(128, 128, 128)},
        {ACCOUNT_DISABLED | ACCOUNT_TLS_STLS, UI_NODE_SELECTED, UI_RGB(128, 128, 128)},
        {0, 0, ui_get_sys_color(UI_COLOR_WINDOWTEXT)},
        {ACCOUNT_HEADERS_ONLY | ACCOUNT_TLS_DIRECT, UI_NODE_SELECTED,
         ui_get_sys_color(UI_COLOR_HIGHLIGHTTEXT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ui_dc_destroy(dc_);
        dc_ = ui_dc_create();
        ACCOUNT_ENTRY e = entry_of("h.test", 110, "u", "l", c.flags);
        auto ops = draw(&e, static_cast<uint16_t>(c.state), c.state);
        auto t = texts(ops);
        ASSERT_EQ(t.size(), 3u);
        for (const UiDrawOp* op : t)
            EXPECT_EQ(op->text_color, c.text_colour);
        // The colour left in the context must be the one that suits the row, highlight or normal,
        // and not the grey used for the texts. Otherwise whatever is drawn next with this context
        // would turn grey too.
        UI_COLORREF row_colour = ui_get_sys_color(
            (c.state & UI_NODE_SELECTED) ? UI_COLOR_HIGHLIGHTTEXT : UI_COLOR_WINDOWTEXT);
        EXPECT_EQ(ui_dc_get_text_color(dc_), row_colour) << "the row's own colour is back";
    }
}

TEST_F(AccountRowTest, FocusRectangleOnlyAroundTheFocusItem) {
    // Selection and focus are independent: a selected row without the focus flag gets no
    // rectangle. The last case has no item at all.
    struct Case {
        bool with_item;
        uint16_t node_flags;
        bool focus_rect;
    } cases[] = {
        {true, UI_NODE_FOCUS, true},
        {true, UI_NODE_FOCUS | UI_NODE_SELECTED, true},
        {true, UI_NODE_SELECTED, false},
        {true, 0, false},
        {false, 0, false},
    };
    for (const auto& c : cases) {
        ui_dc_destroy(dc_);
        dc_ = ui_dc_create();
        ACCOUNT_ENTRY e = entry_of("h.test", 110, "u", "", 0);
        auto ops = draw(c.with_item ? &e : nullptr, c.node_flags, c.node_flags);
        int focus = 0;
        for (const auto& op : ops) {
            if (op.kind == UiDrawKind::focus_rect) {
                ++focus;
                // The rectangle has to surround the whole row, not a single column.
                EXPECT_EQ(op.rect.left, row_.left);
                EXPECT_EQ(op.rect.top, row_.top);
                EXPECT_EQ(op.rect.right, row_.right);
                EXPECT_EQ(op.rect.bottom, row_.bottom);
            }
        }
        EXPECT_EQ(focus, c.focus_rect ? 1 : 0) << c.with_item << " " << c.node_flags;
        if (!c.with_item) {
            EXPECT_TRUE(texts(ops).empty());
            ASSERT_FALSE(ops.empty()) << "an empty row still gets its background";
            // The background fill must be the last operation, so nothing is drawn over it in a row
            // without an item.
            EXPECT_EQ(ops.back().kind, UiDrawKind::fill);
        }
    }
}

// ---- centring -------------------------------------------------------------------

TEST_F(ConfigPartsTest, CenterWindowPlacesTheWindowInTheMiddleOfItsParent) {
    // Over a parent the left edge is 100 + (400 - 200) / 2 = 200 and the top is 50 + (300 - 100) /
    // 2 = 150. With width 700 the left edge would be 100 - 150 = -50, so it is held at 5. The
    // screen cases have a centre of 512 by 384. For the odd sizes each half is rounded down on its
    // own: 512 - 201 / 2 = 412 and 384 - 101 / 2 = 334, where halving the difference 1024 - 201
    // would give 411.
    struct Case {
        const char* name;
        bool parent;
        bool child;
        int width, height;
        int left, top; // expected, in the coordinates ui_get_window_rect gives
    } cases[] = {
        // parent at (100, 50), 400 x 300, no frame
        {"owned window over its owner", true, false, 200, 100, 200, 150},
        {"child window in its parent's client area", true, true, 200, 100, 200, 150},
        {"owned window wider than its owner: at least 5", true, false, 700, 100, 5, 150},
        {"no parent: the screen", false, false, 200, 100, 412, 334},
        {"larger than the screen", false, false, 2000, 1000, 5, 5},
        {"odd sizes use integer halves", false, false, 201, 101, 412, 334},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own parent and window, so those of the previous case are cleared
        // first.
        ui_reset_for_tests();
        UI_HWND parent =
            ui_create_window("STATIC", "", UI_WS_VISIBLE, 100, 50, 400, 300, nullptr, 0, nullptr);
        // The window starts at (1, 1), which no case expects, so a call that does not move it
        // fails.
        UI_HWND window =
            ui_create_window("STATIC", "", (c.child ? UI_WS_CHILD : 0) | UI_WS_VISIBLE, 1, 1,
                             c.width, c.height, c.parent ? parent : nullptr, 0, nullptr);
        ASSERT_NE(window, nullptr);
        center_window(window);
        UI_RECT r{};
        ASSERT_EQ(ui_get_window_rect(window, &r), 1);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, c.width) << "the size stays";
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
}

// Unlike the oversized cases above, the limit for a child counts from its parent's client area and
// not from the screen. A 600 by 400 child in a 400 by 300 parent would start at 200 - 300 = -100
// and 150 - 200 = -50, and both are raised to 5.
TEST_F(ConfigPartsTest, CenteredChildIsHeldFiveUnitsFromItsParentsCorner) {
    UI_HWND parent =
        ui_create_window("STATIC", "", UI_WS_VISIBLE, 100, 50, 400, 300, nullptr, 0, nullptr);
    UI_HWND child = ui_create_window("STATIC", "", UI_WS_CHILD | UI_WS_VISIBLE, 1, 1, 600, 400,
                                     parent, 0, nullptr);
    center_window(child);
    // Window rectangles are in screen coordinates, so the client origin is converted as well
    // before the two are subtracted.
    UI_POINT origin{0, 0};
    ui_client_to_screen(parent, &origin);
    UI_RECT r{};
    ui_get_window_rect(child, &r);
    EXPECT_EQ(r.left - origin.x, 5);
    EXPECT_EQ(r.top - origin.y, 5);
}

// ---- the copy of a control's text ----------------------------------------------------

TEST_F(ConfigPartsTest, ReadDialogTextCopyReplacesTheSlot) {
    // An empty control gives a null slot and not an empty string. A text of 300 characters is cut
    // to 255.
    struct Case {
        std::string text;
        std::string expected; // empty: no text at all
    } cases[] = {
        {"", ""},
        {"/var/spool", "/var/spool"},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    UI_HWND dialog =
        ui_create_window("STATIC", "", UI_WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr);
    ASSERT_NE(ui_create_window("EDIT", "", UI_WS_CHILD | UI_WS_VISIBLE, 0, 0, 100, 20, dialog, 102,
                               nullptr),
              nullptr);
    for (const auto& c : cases) {
        // The slot holds an earlier heap text, which the copy releases.
        char* slot = static_cast<char*>(std::malloc(8));
        // "before" needs 7 bytes with its terminator, so it fits in the 8 allocated. The slot must
        // come from malloc, because the call releases the old text and the test frees the new one.
        std::strcpy(slot, "before");
        ui_set_dlg_item_text(dialog, 102, c.text.c_str());
        read_dialog_text_copy(dialog, 102, &slot);
        if (c.expected.empty()) {
            EXPECT_EQ(slot, nullptr);
        } else {
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(std::string(slot), c.expected);
        }
        // Freeing a null slot is allowed, so the case without text needs no branch.
        std::free(slot);
    }
    // No control has the id 999, and the slot starts out null; the call must cope with both.
    char* empty_slot = nullptr;
    read_dialog_text_copy(dialog, 999, &empty_slot);
    EXPECT_EQ(empty_slot, nullptr) << "a missing control gives no text";
}

// ---- the templates -------------------------------------------------------------------

struct ExpectedControl {
    // Labels and group boxes share the id -1, so the id alone does not identify a control; kind
    // and text are compared as well.
    int id;
    const char* kind; // as a snapshot names it
    const char* text;
};

// Creates the dialog from the registered template and compares a snapshot of it with the expected
// list, so it tests what a user would get and not just the table. Each expected control must be
// present, while an additional control is not reported. The dialog stays open afterwards, and a
// test may take another snapshot of it.
void expect_controls(const UI_DIALOG_TEMPLATE& t, const std::vector<ExpectedControl>& expected) {
    // Only the address of this variable is used; the registration and the creation get the same
    // one as their instance.
    int instance_tag = 0;
    ASSERT_EQ(register_config_templates(&instance_tag), 1);
    UI_HWND dialog = create_dialog_from_template(&instance_tag, t.name, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    auto s = qui::snapshot();
    // The result points into s, so s must outlive its use.
    const qui::WindowSnapshot* d = qui::find_window(s, qui::handle_of(dialog));
    ASSERT_NE(d, nullptr);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        const qui::WindowSnapshot* found = nullptr;
        for (const auto& c : d->children)
            if (c.id == e.id && c.kind == e.kind && c.text == e.text)
                found = &c;
        ASSERT_NE(found, nullptr) << e.id << " " << e.kind;
    }
    // Every control lies inside the dialog's client area.
    for (const auto& c : d->children) {
        // An edge may coincide with the edge of the client area, hence the comparisons that allow
        // equality. Left and top are measured from the corner of the dialog, as the limit 0 shows.
        EXPECT_GE(c.rect.left, 0) << c.text;
        EXPECT_GE(c.rect.top, 0) << c.text;
        EXPECT_LE(c.rect.right, d->client_rect.right) << c.text;
        EXPECT_LE(c.rect.bottom, d->client_rect.bottom) << c.text;
    }
}

TEST_F(ConfigPartsTest, ConfigTemplateHoldsEveryControl) {
    EXPECT_STREQ(kDialogConfig.caption, "QuorbinD Configuration");
    EXPECT_EQ(kDialogConfig.width, 257);
    EXPECT_EQ(kDialogConfig.height, 244);
    EXPECT_STREQ(kDialogConfig.font, "MS Sans Serif");
    EXPECT_EQ(kDialogConfig.point_size, 8);
    // An ampersand in a text marks the letter after it as the keyboard shortcut. It is part of the
    // compared text, so changing a shortcut also breaks the match.
    expect_controls(kDialogConfig,
                    {{-1, "group_box", " General "},
                     {-1, "static", "&Work directory:"},
                     {CONFIG_WORK_DIR, "edit", ""},
                     {-1, "static", "Check e&very"},
                     {CONFIG_POLL, "edit", ""},
                     {-1, "static", "seconds"},
                     {-1, "static", "TCP/IP time&out:"},
                     {CONFIG_TIMEOUT, "edit", ""},
                     {-1, "static", "&Session logging:"},
                     {CONFIG_LOG_DIR, "edit", ""},
                     {CONFIG_LOG_ENABLE, "check_box", "&Enable session logging"},
                     {-1, "group_box", " POP3 Account Information "},
                     {CONFIG_COLUMNS, "static", "Host,115,17;Username,70,17;Local,54,17"},
                     {CONFIG_ADD, "button", "&Add"},
                     {CONFIG_CHANGE, "button", "&Change"},
                     {CONFIG_REMOVE, "button", "&Remove"},
                     {CONFIG_SAVE, "default_button", "Save"},
                     {CONFIG_HELP, "button", "Help"},
                     {CONFIG_CANCEL, "button", "Cancel"}});
    auto s = qui::snapshot();
    // Looks for the column template among the children of each window. Its existence was already
    // required by expect_controls, so this loop has just its visibility to check; the text is data
    // for building the list and not meant for the user.
    for (const auto& w : s.windows)
        for (const auto& c : w.children)
            if (c.id == CONFIG_COLUMNS) {
                EXPECT_FALSE(c.visible) << "the column template is hidden";
            }
}

TEST_F(ConfigPartsTest, ConfigeTemplateHoldsEveryControl) {
    EXPECT_STREQ(kDialogConfige.caption, "Edit POP3 mailbox definition");
    EXPECT_EQ(kDialogConfige.width, 323);
    EXPECT_EQ(kDialogConfige.height, 264);
    EXPECT_STREQ(kDialogConfige.font, "MS Sans Serif");
    EXPECT_EQ(kDialogConfige.point_size, 8);
    // The long help texts are joined from adjacent string literals, so the space at the end of the
    // first part belongs to the expected text.
    expect_controls(
        kDialogConfige,
        {{-1, "group_box", " General "},
         {EDIT_DISABLED, "check_box", "Disable this definition (omit it from processing)"},
         {EDIT_LINE, "static", ""},
         {-1, "static", "POP3 &Host:"},
         {EDIT_HOST, "edit", ""},
         {-1, "static", "&Username:"},
         {EDIT_USERNAME, "edit", ""},
         {-1, "static", "Pass&word:"},
         {EDIT_PASSWORD, "edit", ""},
         {-1, "static", "&Local user:"},
         {EDIT_LOCAL_USER, "edit", ""},
         {-1, "static", "&Default user:"},
         {EDIT_DEFAULT_USER, "edit", ""},
         {-1, "group_box", " Connection port and type "},
         {-1, "static", "TCP/I&P port:"},
         {EDIT_PORT, "edit", ""},
         {EDIT_CONNECTION, "drop_down_list", ""},
         {-1, "group_box", " Optional special header processing "},
         {-1, "static", "H&eaders:"},
         {EDIT_HEADERS, "edit", ""},
         {EDIT_HEADERS_ONLY, "check_box", "Check &only in these headers"},
         {-1, "static",
          "Enter here any non-standard headers used by the remote server to identify the "
          "message's intended recipient (e.g, \"X-Envelope-To\")."},
         {-1, "static",
          "Headers should be separated from each other using semi-colon characters ( ; ); do "
          "not use space characters. You may enter up to 128 characters."},
         {EDIT_OK, "default_button", "OK"},
         {EDIT_HELP, "button", "Help"},
         {EDIT_CANCEL, "button", "Cancel"}});
    // Styles are not part of the snapshot comparison, so they are read from the template itself,
    // whose control array is copied by its pointer and count.
    for (const auto& c : std::vector<UI_CONTROL_TEMPLATE>(
             kDialogConfige.controls, kDialogConfige.controls + kDialogConfige.control_count)) {
        if (c.id == EDIT_PASSWORD) {
            // This style shows a placeholder for each typed character instead of the password.
            EXPECT_TRUE(c.style & UI_ES_PASSWORD);
        }
        if (c.id == EDIT_LINE) {
            // The style word carries other bits besides the kind of static control, so the mask
            // must be applied before comparing.
            EXPECT_EQ(c.style & UI_SS_TYPEMASK, UI_SS_ETCHEDHORZ);
        }
    }
}

} // namespace

/*
 * Drives one dialog through the qui input calls and checks what comes out the other end. The
 * fixture registers a template, ties a two-line list to it through dialog_proc and fills a
 * drop-down, so the tests start from the same window. Input names its target by numeric handle and
 * control id. Results are read back from the message log, from snapshot structures or from their
 * JSON form, and the clipboard test borrows the dialog as an owner.
 */
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "platform/ui/clipboard.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Its address alone matters: kMod is the key under which the template is registered and then found
// again.
int g_module;
void* const kMod = &g_module;

// Control 203 lacks the 0x10000000 style bit that 201 and 202 carry, and input to it must be
// refused as hidden. Control 204 adds 0x08000000 and must be refused as disabled.
const UI_CONTROL_TEMPLATE kControls[] = {
    {103, "STATIC", 0x50020000, 9, 12, 122, 8, "Status"},
    {201, "BUTTON", 0x50010000, 134, 9, 34, 13, "Poll now"},
    {202, "BUTTON", 0x50010003, 171, 11, 34, 10, "Pause"},
    {203, "BUTTON", 0x40010000, 10, 30, 34, 13, "Hidden"},
    {204, "BUTTON", 0x58010000, 50, 30, 34, 13, "Disabled"},
    {105, "EDIT", 0x50810080, 10, 50, 80, 12, "host"},
    {107, "EDIT", 0x508100A0, 10, 66, 80, 12, "secret"},
    {120, "COMBOBOX", 0x50210003, 10, 82, 80, 50, ""},
    {87, "STATIC", 0x40800006, 1, 100, 212, 50, ""},
};
// The closing 9 is the number of entries in kControls and has to change with that array.
const UI_DIALOG_TEMPLATE kDialog = {"FE",    0x50000040,      0, 0,         215, 154, "",
                                    nullptr, "MS Sans Serif", 8, kControls, 9};

LIST g_lines{};

// Hands out g_lines when a list control asks what it should show, filling in no other field, and
// answers 0 to the rest.
UI_LRESULT dialog_proc(UI_HWND, unsigned m, UI_WPARAM, UI_LPARAM lp) {
    if (m == UI_MSG_LIST_DESCRIBE) {
        reinterpret_cast<UI_LIST_DESCRIPTION*>(lp)->list = &g_lines;
        return 1;
    }
    return 0;
}

class FrontEndTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(ui_register_dialog_template(kMod, &kDialog), 1);
        // The list must be ready before list_by_template runs below, because building the control
        // asks dialog_proc for it.
        setup_list(&g_lines, 0, 0, 0);
        // The nodes keep these pointers rather than copies, so the texts are static and nothing
        // has to free them.
        static char a[] = "first", b[] = "second";
        add_list_item_a(&g_lines, a, 0);
        add_list_item_a(&g_lines, b, 0);
        dlg = create_dialog_from_template(kMod, "FE", nullptr, dialog_proc);
        ASSERT_NE(dlg, nullptr);
        ASSERT_NE(list_by_template(dlg, 87, 100, 1), nullptr);
        UI_HWND combo = ui_get_dlg_item(dlg, 120);
        ui_send_message(combo, UI_CB_ADDSTRING, 0, reinterpret_cast<UI_LPARAM>("Normal"));
        ui_send_message(combo, UI_CB_ADDSTRING, 0, reinterpret_cast<UI_LPARAM>("STLS"));
        h = qui::handle_of(dlg);
    }
    void TearDown() override {
        // The base teardown comes first so that the nodes still exist while it runs.
        UiTest::TearDown();
        del_list(&g_lines);
    }
    std::vector<SentMessage> commands() { return messages_to(dlg, UI_WM_COMMAND); }
    UI_HWND dlg = nullptr;
    uint64_t h = 0;
};

TEST_F(FrontEndTest, InputForMissingOrUnfitTargetsIsRefusedAndChangesNothing) {
    using E = qui::InputError;
    const uint64_t gone = 0x7ff0;
    // The limits are probed at the first value past the end: the drop-down and the list hold two
    // entries each, so index 2 is refused while 1 would be valid.
    struct Case {
        const char* name;
        std::function<E()> input;
        E want;
    } cases[] = {
        {"click no window", [&] { return qui::click(gone, 201); }, E::no_window},
        {"click no control", [&] { return qui::click(h, 999); }, E::no_control},
        {"click a static", [&] { return qui::click(h, 103); }, E::wrong_kind},
        {"click hidden", [&] { return qui::click(h, 203); }, E::hidden},
        {"click disabled", [&] { return qui::click(h, 204); }, E::disabled},
        {"type into a button", [&] { return qui::type_text(h, 201, "x", true); }, E::wrong_kind},
        {"type no window", [&] { return qui::type_text(gone, 105, "x", true); }, E::no_window},
        {"check a push button", [&] { return qui::set_check(h, 201, 1); }, E::wrong_kind},
        {"check state 2", [&] { return qui::set_check(h, 202, 2); }, E::bad_value},
        {"select beyond the items", [&] { return qui::select_item(h, 120, 2); }, E::bad_value},
        {"select negative", [&] { return qui::select_item(h, 120, -1); }, E::bad_value},
        {"row of no list", [&] { return qui::click_row(h, 105, 0, 0); }, E::wrong_kind},
        {"row beyond the list", [&] { return qui::click_row(h, 100, 2, 0); }, E::bad_row},
        {"activate no control", [&] { return qui::activate_row(h, 55, 0); }, E::no_control},
        {"scroll beyond", [&] { return qui::scroll_list(h, 100, 5); }, E::bad_value},
        {"resize no window", [&] { return qui::host_resize(gone, UI_HOST_RESIZE{}); },
         E::no_window},
        {"close no window", [&] { return qui::close_window(gone); }, E::no_window},
    };
    // Each case is compared with this one picture, so a change made by an early case cannot become
    // the baseline of a later one.
    std::string before = qui::snapshot_json();
    size_t logged = log.size();
    for (const auto& c : cases) {
        EXPECT_EQ(c.input(), c.want) << c.name;
        EXPECT_TRUE(qui::snapshot_json() == before) << c.name << ": the picture changed";
        EXPECT_NE(std::string(qui::input_error_text(c.want)), "unknown");
    }
    // Messages logged before the cases belong to set-up and are skipped; of the later ones, just
    // commands are ruled out.
    for (size_t i = logged; i < log.size(); ++i)
        EXPECT_NE(log[i].message, unsigned(UI_WM_COMMAND)) << "no notification went out";
}

TEST_F(FrontEndTest, ClicksAndChecksNotifyTheParent) {
    ASSERT_EQ(qui::click(h, 201), qui::InputError::ok);
    ASSERT_EQ(qui::set_check(h, 202, 1), qui::InputError::ok);
    ASSERT_EQ(qui::set_check(h, 202, 1), qui::InputError::ok) << "already so: no click";
    ASSERT_EQ(qui::click(h, 202), qui::InputError::ok);
    // Four calls give three commands, because the second set_check finds the box already in state
    // 1.
    auto c = commands();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].wparam, UI_MAKEWPARAM(201, UI_BN_CLICKED));
    EXPECT_EQ(c[0].lparam, static_cast<UI_LPARAM>(qui::handle_of(ui_get_dlg_item(dlg, 201))));
    EXPECT_EQ(c[1].wparam, UI_MAKEWPARAM(202, UI_BN_CLICKED));
    EXPECT_EQ(ui_is_dlg_button_checked(dlg, 202), 0) << "checked, then clicked off";
    EXPECT_EQ(qui::snapshot().focus, qui::handle_of(ui_get_dlg_item(dlg, 202)));
}

TEST_F(FrontEndTest, TypedTextIsOneLineWithinTheLimit) {
    // With a limit of 8, appending ".example" to "pop" would make 11 characters, so the text stops
    // at "pop.exam". The cases run in order, and this one builds on the text left by the one
    // before.
    ui_send_dlg_item_message(dlg, 105, UI_EM_LIMITTEXT, 8, 0);
    struct Case {
        const char* typed;
        bool replace;
        const char* want;
    } cases[] = {{"pop", true, "pop"},
                 {".example", false, "pop.exam"},
                 {"a\r\nb", true, "a"},
                 {"", true, ""}};
    for (const auto& c : cases) {
        // Each call must raise exactly one change notice, even when the text is cut short or
        // emptied.
        size_t before = commands().size();
        ASSERT_EQ(qui::type_text(h, 105, c.typed, c.replace), qui::InputError::ok);
        char buf[64];
        ui_get_dlg_item_text(dlg, 105, buf, sizeof buf);
        EXPECT_STREQ(buf, c.want) << c.typed;
        auto cmds = commands();
        ASSERT_EQ(cmds.size(), before + 1);
        EXPECT_EQ(cmds.back().wparam, UI_MAKEWPARAM(105, UI_EN_CHANGE));
    }
}

TEST_F(FrontEndTest, PasswordFieldNeverShowsItsCharacters) {
    auto s = qui::snapshot();
    // One star stands for each of the six characters, so the length still shows.
    EXPECT_EQ(qui::find_control(s, h, 107)->text, "******");
    EXPECT_EQ(qui::snapshot_json().find("secret"), std::string::npos);
    char buf[16];
    ui_get_dlg_item_text(dlg, 107, buf, sizeof buf);
    EXPECT_STREQ(buf, "secret") << "the dialog itself reads the real text";
}

TEST_F(FrontEndTest, DropDownSelectionNotifiesAndShowsTheItem) {
    ASSERT_EQ(qui::select_item(h, 120, 1), qui::InputError::ok);
    EXPECT_EQ(ui_send_dlg_item_message(dlg, 120, UI_CB_GETCURSEL, 0, 0), 1);
    auto s = qui::snapshot();
    const auto* c = qui::find_control(s, h, 120);
    EXPECT_EQ(c->text, "STLS");
    EXPECT_EQ(c->items, (std::vector<std::string>{"Normal", "STLS"}));
    EXPECT_EQ(commands().back().wparam, UI_MAKEWPARAM(120, UI_CBN_SELCHANGE));
}

TEST_F(FrontEndTest, JsonCarriesTheTreeAndTheRowsAsDrawn) {
    // Selecting row 1 first gives the JSON a selected row to report.
    qui::click_row(h, 100, 1, 0);
    auto j = nlohmann::json::parse(qui::snapshot_json());
    ASSERT_EQ(j["windows"].size(), 1u);
    const auto& d = j["windows"][0];
    EXPECT_EQ(d["kind"], "dialog");
    EXPECT_EQ(d["handle"].get<uint64_t>(), h);
    // Points into j, so the parsed document has to stay alive and unchanged while it is used.
    const nlohmann::json* list = nullptr;
    for (const auto& c : d["children"])
        if (c["id"] == 100)
            list = &c;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)["list"]["count"], 2);
    EXPECT_EQ((*list)["list"]["rows"][1]["texts"][0], "second");
    EXPECT_EQ((*list)["list"]["rows"][1]["selected"], true);
    // No test step has put text on the clipboard, and that is reported as null.
    EXPECT_TRUE(j["clipboard"].is_null());
    bool has_dialog_class = false;
    for (const auto& c : j["classes"])
        has_dialog_class |= c["name"] == "#32770" && c["window_extra"] == UI_DLGWINDOWEXTRA;
    EXPECT_TRUE(has_dialog_class);
}

TEST_F(FrontEndTest, ClipboardKeepsTextOwnerAndChangeCount) {
    char buf[8] = "x";
    EXPECT_EQ(ui_clipboard_get_text(buf, sizeof buf), -1);
    unsigned seq = ui_clipboard_sequence();
    EXPECT_EQ(ui_clipboard_set_text(reinterpret_cast<UI_HWND>(0x7ff0), "no"), 0);
    EXPECT_EQ(ui_clipboard_sequence(), seq) << "a bad owner changes nothing";
    ASSERT_EQ(ui_clipboard_set_text(dlg, "line one\r\nline two\r\n"), 1);
    EXPECT_EQ(ui_clipboard_sequence(), seq + 1);
    EXPECT_EQ(ui_clipboard_owner(), dlg);
    // The result is the full length, 8 + 2 + 8 + 2 = 20, although the 8-byte buffer takes 7
    // characters and the terminator.
    EXPECT_EQ(ui_clipboard_get_text(buf, sizeof buf), 20);
    EXPECT_STREQ(buf, "line on");
    auto s = qui::snapshot();
    EXPECT_EQ(s.clipboard, "line one\r\nline two\r\n");
    EXPECT_TRUE(s.clipboard_has_text);
}

} // namespace

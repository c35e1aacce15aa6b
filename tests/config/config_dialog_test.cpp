// The configuration dialog and the mailbox editor, driven as a user would:
// the dialog runs modally on the window layer's UI thread, opened from a host
// thread, and the test types, clicks and reads snapshots through the layer's
// front end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/config_dialog.h"
#include "config/settings.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/ui_thread.h"
#include "resources/resource_ids.h"
#include "tests/config/account_test_support.h"
#include "tests/fakes/fake_host.h"

namespace {

using qui::InputError;

// find_shown compares the whole window text with these captions, so both must match the dialogs
// exactly. If a caption changes, wait_shown runs out of tries and returns null, and the tests stop
// at their first ASSERT_NE.
const char kConfigCaption[] = "QuorbinD Configuration";
const char kEditCaption[] = "Edit POP3 mailbox definition";

int g_module_instance; // its address stands for the module's instance

// The host hands out its window as the dialog's owner (value 6); everything
// else goes to the recording host.
UI_HWND g_owner_window = nullptr;
// Keeps the recording host's own get-value entry. SetUp fills it in before a dialog can run,
// because get_value_with_owner forwards through it without a null check.
host_get_value_fn g_fake_get_value = nullptr;
void* QB_CDECL get_value_with_owner(int index) {
    if (index == HOST_VALUE_OWNER_WINDOW)
        return g_owner_window;
    return g_fake_get_value(index);
}

// Polls from the test's thread while the UI thread works. The condition is tried before each
// sleep, so one that already holds costs no wait; 600 tries with 5 ms sleeps give up after roughly
// three seconds.
template <typename F> bool eventually(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The newest visible top-level window with that caption.
UI_HWND find_shown(const char* caption) {
    auto s = qui::snapshot();
    // Walks from the back of the snapshot so that the newest of several windows with the same
    // caption is found first. Hidden windows are passed over, so a dialog that exists but does not
    // show yet is not returned.
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it)
        if (it->text == caption && it->visible)
            return reinterpret_cast<UI_HWND>(it->handle);
    return nullptr;
}

UI_HWND wait_shown(const char* caption) {
    UI_HWND found = nullptr;
    // Each try assigns found before testing it, so the last result is still there after the loop:
    // the window on success, null when the time runs out.
    eventually([&] { return (found = find_shown(caption)) != nullptr; });
    return found;
}

bool wait_gone(UI_HWND window) {
    // Tests wait here before they read the account list, since OK or Cancel is still being carried
    // out on the UI thread when the click call returns. False means the window still existed after
    // about three seconds.
    return eventually([&] { return ui_is_window(window) == 0; });
}

qui::WindowSnapshot control(UI_HWND dialog, int id) {
    auto s = qui::snapshot();
    const qui::WindowSnapshot* c = qui::find_control(s, qui::handle_of(dialog), id);
    EXPECT_NE(c, nullptr) << "control " << id;
    // Returns a copy, because c points into the local snapshot s. A missing control records a
    // failure without stopping the test and yields an empty snapshot, so callers can read fields
    // without a null check.
    return c ? *c : qui::WindowSnapshot{};
}

std::vector<std::vector<std::string>> rows(UI_HWND config) {
    std::vector<std::vector<std::string>> out;
    // The loop binds to a member of the returned snapshot, which keeps that temporary alive until
    // the loop ends.
    for (const auto& r : control(config, CONFIG_LIST).list.rows)
        out.push_back(r.texts);
    return out;
}

// The text colours of the texts drawn in one row.
std::vector<UI_COLORREF> row_colours(UI_HWND config, int row) {
    qui::WindowSnapshot list = control(config, CONFIG_LIST);
    std::vector<UI_COLORREF> out;
    for (const auto& r : list.list.rows) {
        if (r.index != row)
            continue;
        // Drawn texts are matched to the row by their vertical position. The top edge counts and
        // the bottom edge does not, so a text at the border of two rows belongs to the lower one
        // alone. A row with three columns gives three colours.
        for (const auto& op : list.list.draw_ops)
            if (op.kind == UiDrawKind::text && op.y >= r.rect.top && op.y < r.rect.bottom)
                out.push_back(op.text_color);
    }
    return out;
}

// An input call returns once its target is accepted and carries the input
// out afterwards; work queued behind it (a snapshot) waits until it is done.
void settle() {
    qui::snapshot();
}

void type(UI_HWND dialog, int id, const std::string& text) {
    // The tests rely on the typed text replacing what the field held: typing "new.test" over
    // "old.test" must leave "new.test". A rejected input is reported with the control's id and the
    // test goes on.
    EXPECT_EQ(qui::type_text(qui::handle_of(dialog), id, text, true), InputError::ok) << id;
}

void click(UI_HWND dialog, int id) {
    // Checks that the click was accepted, not what it did. Callers follow it with a snapshot,
    // wait_gone or result(). A disabled button answers with another error, so a test that expects
    // one calls qui::click itself.
    EXPECT_EQ(qui::click(qui::handle_of(dialog), id), InputError::ok) << id;
}

void click_row(UI_HWND config, int row, unsigned modifiers = qui::mod_none) {
    EXPECT_EQ(qui::click_row(qui::handle_of(config), CONFIG_LIST, row, modifiers), InputError::ok);
}

// What a user types into the editor; fields left unset are not touched.
struct EditorInput {
    // Null and "" differ: null leaves the field alone, while "" is typed and empties it. Some
    // tests fill this struct by position, so changing the order of the members would send their
    // texts to the wrong fields.
    const char* host = nullptr;
    const char* username = nullptr;
    const char* password = nullptr;
    const char* local_user = nullptr;
    const char* default_user = nullptr;
    const char* port = nullptr;
    const char* headers = nullptr;
};

void type_into_editor(UI_HWND editor, const EditorInput& in) {
    const std::pair<int, const char*> fields[] = {
        {EDIT_HOST, in.host},
        {EDIT_USERNAME, in.username},
        {EDIT_PASSWORD, in.password},
        {EDIT_LOCAL_USER, in.local_user},
        {EDIT_DEFAULT_USER, in.default_user},
        {EDIT_PORT, in.port},
        {EDIT_HEADERS, in.headers},
    };
    for (const auto& [id, text] : fields)
        if (text != nullptr)
            type(editor, id, text);
}

// Fixture that gives each test its own base directory, recording host, module state and UI thread.
// The modal dialog blocks its caller until it ends, so open_config runs it on a second thread and
// leaves the test's thread free to drive it; the end code comes back through opened_.
class ConfigDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_reset_for_tests();
        fake_host_install(fake_);
        fake_module_state_reset();
        // Works on a copy of the host record, so that replacing a slot below leaves the recording
        // host's own record as it was.
        host_ = fake_.record;
        // The old entry must be saved before the slot is overwritten. In the other order
        // get_value_with_owner would forward to itself without end.
        g_fake_get_value = reinterpret_cast<host_get_value_fn>(host_.slots[HOST_SLOT_GET_VALUE]);
        host_.slots[HOST_SLOT_GET_VALUE] = reinterpret_cast<void*>(&get_value_with_owner);
        g_state.host = &host_;
        g_state.instance = &g_module_instance;
        g_state.tcp_library = tcp_startup(0, 30);
        ASSERT_GE(g_state.tcp_library, 1);
        // Each test starts with no session-log directory and mode 0. Tests that expect an empty
        // log directory, or no session lines in the saved section, build on this.
        tcp_set_global_logging(g_state.tcp_library, "", "QD", 0);
        // Started last, so the host, instance and library in g_state are all set before a dialog
        // can run on the UI thread.
        ASSERT_EQ(ui_start_thread(), 1);
    }

    void TearDown() override {
        // Quitting the loop also ends a dialog a failed test left open.
        ui_stop_thread();
        // The future is valid here when a dialog was opened and result() did not collect its code.
        // The wait has to follow ui_stop_thread, since a dialog left open would otherwise keep
        // this thread waiting.
        if (opened_.valid())
            opened_.wait();
        ui_reset_for_tests();
        g_owner_window = nullptr;
        // The account list is shared by the whole program, not owned by the fixture, so it is
        // cleared to keep one test's definitions out of the next.
        del_list(config_accounts_list());
        // Logging is reset while the library id is still good; after tcp_shutdown the id can no
        // longer be used for the call.
        tcp_set_global_logging(g_state.tcp_library, "", "QD", 0);
        tcp_shutdown(g_state.tcp_library);
        g_state.tcp_library = 0;
        g_state.instance = nullptr;
        fake_module_state_reset();
        g_state.host = &fake_.record;
    }

    // Opens "CONFIG" from a host thread, as _qpmi_config would; the dialog
    // once it shows.
    UI_HWND open_config() {
        // launch::async forces a real thread; a deferred call would not open the dialog until
        // someone asked for its result. Tests that open the dialog repeatedly must call result()
        // first, because assigning over an unfinished future waits for the old dialog to end.
        opened_ = std::async(std::launch::async, [] { return show_config_dialog(); });
        return wait_shown(kConfigCaption);
    }

    // The dialog's end code once it has ended (-100 when it does not end).
    int result() {
        // Gives the dialog up to three seconds. On a timeout the future stays valid, so TearDown
        // can still wait for it.
        if (opened_.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
            return -100;
        // get() uses up the future, so result() may succeed once per opening. Calling it again
        // without a new open_config would wait on an invalid future.
        return opened_.get();
    }

    bool still_open() {
        // Returns false as soon as the dialog has ended, otherwise true after 50 ms. It does not
        // use up the future, so result() can follow.
        return opened_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
    }

    UI_HWND open_editor(UI_HWND config, int button) {
        click(config, button);
        // Add and Change open an editor with the same caption, so this serves both. It works
        // because click returns without waiting for the modal editor to close. Null means that no
        // editor appeared in about three seconds.
        return wait_shown(kEditCaption);
    }

    // Add with OK; true when the editor took the definition and closed.
    bool add(UI_HWND config, const EditorInput& in) {
        UI_HWND editor = open_editor(config, CONFIG_ADD);
        if (editor == nullptr)
            return false;
        // Fields left null keep the editor's starting values, so an input without a port is stored
        // with 110.
        type_into_editor(editor, in);
        click(editor, EDIT_OK);
        // A refused definition leaves the editor open, so the wait runs out and add returns false.
        return wait_gone(editor);
    }

    void write_accounts(const std::vector<ACCOUNT_ENTRY>& entries) {
        // Goes through save_account_list, so the file has the form the dialog reads. It must run
        // before open_config for the rows to appear. A failed ASSERT leaves this helper alone; the
        // calling test carries on.
        EntryList list(entries);
        std::string why;
        ASSERT_EQ(save_account_list(&list.list, &why), 1) << why;
    }

    std::string log_dir() {
        // The buffer of 128 characters holds the longest directory Save accepts, 127 characters,
        // and its terminator.
        char dir[128] = {};
        tcp_get_global_logging(g_state.tcp_library, dir);
        return dir;
    }
    int log_mode() {
        // The mode is the call's return value; the directory is fetched just because the call
        // needs a buffer.
        char dir[128] = {};
        return tcp_get_global_logging(g_state.tcp_library, dir);
    }

    TempBaseDir base_;
    FakeHost fake_;
    HOST_INTERFACE host_{};
    // Declared last and so destroyed first. A future from std::async waits for its thread on
    // destruction, so the dialog's thread has ended before host_, fake_ and base_ go away.
    std::future<int> opened_;
};

// ---- opening and the list ---------------------------------------------------

TEST_F(ConfigDialogTest, OpensWithTheSettingsAndTheDefinitionsOfTheFile) {
    settings_replace_scratch_dir("/var/spool/quorbind");
    g_state.poll_interval = 45;
    g_state.timeout = 20;
    std::string logs = (base_.dir() / "logs").string();
    tcp_set_global_logging(g_state.tcp_library, logs.c_str(), "QD", 1);
    // The second definition has a default user, "post", but no local user. Its row must therefore
    // show an empty third column, which proves that the column takes the local user and not the
    // default one.
    write_accounts({make_entry("pop.one.test", "ann", "pw1", "anna", "", 995),
                    make_entry("pop.two.test", "bob", "pw2", "", "post", 110)});

    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(control(config, CONFIG_WORK_DIR).text, "/var/spool/quorbind");
    EXPECT_EQ(control(config, CONFIG_POLL).text, "45");
    EXPECT_EQ(control(config, CONFIG_TIMEOUT).text, "20");
    EXPECT_EQ(control(config, CONFIG_LOG_DIR).text, logs);
    EXPECT_EQ(control(config, CONFIG_LOG_ENABLE).check, 1);
    EXPECT_EQ(control(config, CONFIG_MESSAGE).text, "");

    // One snapshot serves the checks that follow. find_window and find_control return pointers
    // into it, so s must stay alive and unchanged while dialog and list are in use.
    auto s = qui::snapshot();
    const qui::WindowSnapshot* dialog = qui::find_window(s, qui::handle_of(config));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->standard_look);
    EXPECT_EQ(qui::find_control(s, qui::handle_of(config), CONFIG_COLUMNS), nullptr)
        << "the column template gives way to the list";
    const qui::WindowSnapshot* list = qui::find_control(s, qui::handle_of(config), CONFIG_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, "list");
    EXPECT_EQ(list->list.options, 36);
    ASSERT_EQ(list->list.columns.size(), 3u);
    EXPECT_EQ(list->list.columns[0].title, "Host");
    EXPECT_EQ(list->list.columns[1].title, "Username");
    EXPECT_EQ(list->list.columns[2].title, "Local");
    EXPECT_EQ(qui::find_control(s, qui::handle_of(config), CONFIG_HEADER)->kind, "header");

    // The first column joins host and port, so "pop.one.test" with port 995 reads
    // "pop.one.test:995". Passwords and default users do not appear in a row.
    std::vector<std::vector<std::string>> expected = {{"pop.one.test:995", "ann", "anna"},
                                                      {"pop.two.test:110", "bob", ""}};
    EXPECT_EQ(rows(config), expected);

    click(config, CONFIG_CANCEL);
    // The tests tell the endings apart by code: 2 for Cancel, 1 for a Save that went through, -1
    // when the dialog could not run, and -100 from result() itself on a timeout.
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, DescriptionNamesTheListTheRowProcedureAndTheDialog) {
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    LIST_DESCRIPTION desc{};
    // Set to a value other than 0 beforehand, so that the 0 found afterwards shows the dialog
    // wrote the field.
    desc.reserved = 99;
    // ui_send_message returns the dialog's answer, so the message has been handled and desc is
    // filled in by the time the call is over. That is why a local variable can be passed here.
    EXPECT_EQ(ui_send_message(config, UI_MSG_LIST_DESCRIBE, CONFIG_LIST,
                              reinterpret_cast<UI_LPARAM>(&desc)),
              1);
    EXPECT_EQ(desc.list, config_accounts_list());
    EXPECT_EQ(desc.reserved, 0);
    EXPECT_NE(desc.draw, nullptr);
    // The list needs a row procedure of its own, not the standard one.
    // DisabledDefinitionIsDrawnGreyAndNormalAgainOnceEnabled checks the colours that come out of
    // it.
    EXPECT_NE(desc.draw, reinterpret_cast<void*>(&standard_draw));
    EXPECT_EQ(desc.options, 36);
    EXPECT_EQ(desc.window, static_cast<void*>(config));
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, RunsOverTheHostWindowAndGivesTheFocusBack) {
    g_owner_window =
        ui_create_window("STATIC", "host", UI_WS_VISIBLE, 0, 0, 800, 600, nullptr, 0, nullptr);
    // A child of the owner holds the focus before the dialog opens, so the test can tell whether
    // the focus returns to this very control and not merely to the owner window.
    UI_HWND field = ui_create_window("EDIT", "", UI_WS_CHILD | UI_WS_VISIBLE, 10, 10, 100, 20,
                                     g_owner_window, 7, nullptr);
    ui_set_focus(field);

    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    auto s = qui::snapshot();
    EXPECT_EQ(qui::find_window(s, qui::handle_of(config))->parent, qui::handle_of(g_owner_window));
    EXPECT_EQ(ui_is_window_enabled(g_owner_window), 0) << "modal over its owner";
    // Centred over the owner's client area.
    UI_RECT r{};
    ui_get_window_rect(config, &r);
    // The owner is 800 by 600 at the origin, so its centre is (400, 300). A dialog 500 wide would
    // have its left edge at 400 - 250 = 150.
    EXPECT_EQ(r.left, 400 - (r.right - r.left) / 2);
    EXPECT_EQ(r.top, 300 - (r.bottom - r.top) / 2);

    click(config, CONFIG_CANCEL);
    // Waiting for the end code comes first. Before show_config_dialog has returned, the focus and
    // the owner's enabled state could still be those of the running dialog.
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(ui_get_focus(), field);
    EXPECT_EQ(ui_is_window_enabled(g_owner_window), 1);
}

TEST_F(ConfigDialogTest, OwnerThatIsNoWindowGivesTheFailureValue) {
    // A handle that is not null but names no window. With a null owner, as in most tests here, the
    // dialog does open.
    g_owner_window = reinterpret_cast<UI_HWND>(0x7777);
    // open_config is not used because it would spend its full three seconds waiting for a window
    // that does not appear.
    opened_ = std::async(std::launch::async, [] { return show_config_dialog(); });
    EXPECT_EQ(result(), -1);
}

// ---- the editor through Add, Change and activation ----------------------------

TEST_F(ConfigDialogTest, AddWithAnUntouchedEditorIsRefusedUntilHostAndUserAreGiven) {
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    UI_HWND editor = open_editor(config, CONFIG_ADD);
    ASSERT_NE(editor, nullptr);
    // The starting values of a new definition: port 110, the first connection item and not
    // disabled. The second OK below stores them unchanged next to the typed host and user.
    EXPECT_EQ(control(editor, EDIT_PORT).text, "110");
    EXPECT_EQ(control(editor, EDIT_CONNECTION).selection, 0);
    EXPECT_EQ(
        control(editor, EDIT_CONNECTION).items,
        (std::vector<std::string>{"Normal (no SSL encryption)", "SSL encryption using STLS command",
                                  "SSL encryption using direct connection"}));
    EXPECT_EQ(control(editor, EDIT_DISABLED).check, 0);

    click(editor, EDIT_OK);
    // No wait is needed after the click. The snapshot taken by control is queued behind it, so the
    // refusal has already put its message in the field.
    EXPECT_EQ(control(editor, EDIT_MESSAGE).text, "The host name is empty.");
    EXPECT_TRUE(ui_is_window(editor)) << "the editor stays open";
    EXPECT_TRUE(rows(config).empty());

    // Types into the editor that was just refused. A refusal must leave it usable, not merely
    // visible.
    type_into_editor(editor, {.host = "pop.new.test", .username = "carol"});
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    std::vector<std::vector<std::string>> expected = {{"pop.new.test:110", "carol", ""}};
    EXPECT_EQ(rows(config), expected);
    ASSERT_EQ(config_accounts_list()->count, 1);
    const auto* e = static_cast<const ACCOUNT_ENTRY*>(config_accounts_list()->head->data);
    // Fields that were not typed are stored empty, with port 110 and flags 0.
    EXPECT_TRUE(same_entry(*e, make_entry("pop.new.test", "carol", "", "", "", 110, "", 0)))
        << describe(*e);
    EXPECT_EQ(config_accounts_list()->head->tag, 6201);

    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, EditorRefusesDefinitionsThatWouldNotReadBack) {
    // Each input is typed over a sound definition and must be refused. The cases cover an empty
    // user name, commas and a TAB inside a text, and a lone "-" in the fields that may be left
    // empty.
    struct Case {
        const char* name;
        EditorInput input;
    } cases[] = {
        {"empty user name", {.host = "h.test", .username = ""}},
        {"comma in the host", {.host = "h.test,x", .username = "u"}},
        {"TAB in the user name", {.host = "h.test", .username = "u\tv"}},
        {"comma in the password", {.host = "h.test", .username = "u", .password = "a,b"}},
        {"password -", {.host = "h.test", .username = "u", .password = "-"}},
        {"local user -", {.host = "h.test", .username = "u", .local_user = "-"}},
        {"default user -", {.host = "h.test", .username = "u", .default_user = "-"}},
        {"headers -", {.host = "h.test", .username = "u", .headers = "-"}},
    };
    // Uses Change on an existing entry, not Add, so that an editor which copied fields before
    // checking them all would leave its mark on the entry.
    write_accounts({make_entry("pop.keep.test", "keep", "secret")});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Change works on the selected row, so the row is selected before each opening of the
        // editor.
        click_row(config, 0);
        UI_HWND editor = open_editor(config, CONFIG_CHANGE);
        ASSERT_NE(editor, nullptr);
        type_into_editor(editor, c.input);
        click(editor, EDIT_OK);
        // Any text will do: the test asks for a reason to be shown but does not fix its wording.
        EXPECT_NE(control(editor, EDIT_MESSAGE).text, "");
        EXPECT_TRUE(ui_is_window(editor));
        click(editor, EDIT_CANCEL);
        ASSERT_TRUE(wait_gone(editor));
        // Read after wait_gone, when the editor can no longer change the entry.
        const auto* e = static_cast<const ACCOUNT_ENTRY*>(config_accounts_list()->head->data);
        EXPECT_TRUE(same_entry(*e, make_entry("pop.keep.test", "keep", "secret")))
            << "a refused OK leaves the entry alone: " << describe(*e);
    }
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, PortFieldStoresItsNumberOr110) {
    // The port is read as a leading number. A space or plus sign in front is accepted and text
    // behind it is ignored, so " 995" gives 995 and "2525x" gives 2525. Text without a number, an
    // empty field and 0 fall back to 110.
    struct Case {
        const char* port;
        const char* row;
    } cases[] = {
        {"abc", "p.test:110"},  {"", "p.test:110"},       {"0", "p.test:110"},
        {" 995", "p.test:995"}, {"2525x", "p.test:2525"}, {"+143", "p.test:143"},
    };
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    // The definitions share one host and user name, so duplicates must be accepted. New rows go to
    // the end of the list, which is why row i can be compared with case i below.
    for (const auto& c : cases)
        ASSERT_TRUE(add(config, {.host = "p.test", .username = "u", .port = c.port})) << c.port;
    auto shown = rows(config);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i][0], cases[i].row) << "port text '" << cases[i].port << "'";
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, EditorSetsTheFlagBitsItOwnsAndKeepsTheOthers) {
    // The editor owns bit 1 (only headers), 2 (disabled), 4 (STLS) and 8 (direct connection). Bits
    // 16, 32, 64 and 128 have no control and must survive. For example, 8 | 32 switched to item 1
    // loses the 8, gains the 4 and is stored as 4 | 32.
    struct Case {
        const char* name;
        int flags_in;
        int connection_item; // -1: leave the drop-down list alone
        int disabled;        // -1: leave the check box alone
        int headers_only;
        int shown_item;
        int flags_out;
    } cases[] = {
        {"STLS to normal keeps 16", 4 | 16, 0, -1, -1, 1, 16},
        {"direct to STLS keeps 32", 8 | 32, 1, -1, -1, 2, 4 | 32},
        {"normal to direct", 0, 2, -1, -1, 0, 8},
        {"enable a disabled definition", 2 | 64, -1, 0, -1, 0, 64},
        {"disable and check only headers", 0, -1, 1, 1, 0, 2 | 1},
        {"untouched keeps every bit", 1 | 2 | 4 | 128, -1, -1, -1, 1, 1 | 2 | 4 | 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew while no dialog is open, so each case starts from its own flags
        // and not from the result of the case before.
        write_accounts({make_entry("f.test", "u", "pw", "", "", 110, "X-To", c.flags_in)});
        UI_HWND config = open_config();
        ASSERT_NE(config, nullptr);
        click_row(config, 0);
        UI_HWND editor = open_editor(config, CONFIG_CHANGE);
        ASSERT_NE(editor, nullptr);
        // Checks the way from flags to controls before anything is touched: 4 selects item 1, 8
        // selects item 2, and neither bit selects item 0.
        EXPECT_EQ(control(editor, EDIT_CONNECTION).selection, c.shown_item);
        EXPECT_EQ(control(editor, EDIT_DISABLED).check, (c.flags_in & 2) ? 1 : 0);
        EXPECT_EQ(control(editor, EDIT_HEADERS_ONLY).check, (c.flags_in & 1) ? 1 : 0);
        if (c.connection_item >= 0) {
            EXPECT_EQ(qui::select_item(qui::handle_of(editor), EDIT_CONNECTION, c.connection_item),
                      InputError::ok);
        }
        if (c.disabled >= 0) {
            EXPECT_EQ(qui::set_check(qui::handle_of(editor), EDIT_DISABLED, c.disabled),
                      InputError::ok);
        }
        if (c.headers_only >= 0) {
            EXPECT_EQ(qui::set_check(qui::handle_of(editor), EDIT_HEADERS_ONLY, c.headers_only),
                      InputError::ok);
        }
        click(editor, EDIT_OK);
        ASSERT_TRUE(wait_gone(editor));
        click(config, CONFIG_SAVE);
        ASSERT_EQ(result(), 1);
        // Reads the flags back from the file, so the test covers saving and loading as well as the
        // editor. result() has to come first, because the file is complete only once Save has
        // ended the dialog.
        auto saved = read_all_accounts();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].flags, c.flags_out);
    }
}

TEST_F(ConfigDialogTest, EditorShowsEveryFieldAndStoresEveryField) {
    write_accounts(
        {make_entry("old.test", "olduser", "oldpw", "oldlocal", "olddefault", 1110, "X-Old", 0)});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    click_row(config, 0);
    UI_HWND editor = open_editor(config, CONFIG_CHANGE);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(control(editor, EDIT_HOST).text, "old.test");
    EXPECT_EQ(control(editor, EDIT_USERNAME).text, "olduser");
    // A password field shows one star for each character, five for "oldpw".
    EXPECT_EQ(control(editor, EDIT_PASSWORD).text, "*****");
    EXPECT_EQ(control(editor, EDIT_LOCAL_USER).text, "oldlocal");
    EXPECT_EQ(control(editor, EDIT_DEFAULT_USER).text, "olddefault");
    EXPECT_EQ(control(editor, EDIT_PORT).text, "1110");
    EXPECT_EQ(control(editor, EDIT_HEADERS).text, "X-Old");

    // Filled by position in the member order of EditorInput: host, user name, password, local
    // user, default user, port, headers.
    type_into_editor(editor, {"new.test", "newuser", "newpw", "newlocal", "newdefault", "2110",
                              "X-New;X-Other"});
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);
    auto saved = read_all_accounts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(same_entry(saved[0], make_entry("new.test", "newuser", "newpw", "newlocal",
                                                "newdefault", 2110, "X-New;X-Other", 0)))
        << describe(saved[0]);
}

TEST_F(ConfigDialogTest, FieldsTakeNoMoreThanTheEntryHolds) {
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    // Longer than the limit of each field. The surplus is cut off and the definition is still
    // accepted, so add must return true.
    std::string long_text(300, 'a');
    ASSERT_TRUE(add(config, {.host = long_text.c_str(),
                             .username = long_text.c_str(),
                             .password = long_text.c_str(),
                             .local_user = long_text.c_str(),
                             .default_user = long_text.c_str(),
                             .headers = long_text.c_str()}));
    const auto* e = static_cast<const ACCOUNT_ENTRY*>(config_accounts_list()->head->data);
    // Host and headers keep 127 characters, the names and the password 47. Comparing whole strings
    // also proves that the stored text ends there.
    EXPECT_EQ(std::string(e->host), std::string(127, 'a'));
    EXPECT_EQ(std::string(e->username), std::string(47, 'a'));
    EXPECT_EQ(std::string(e->password), std::string(47, 'a'));
    EXPECT_EQ(std::string(e->local_user), std::string(47, 'a'));
    EXPECT_EQ(std::string(e->default_user), std::string(47, 'a'));
    EXPECT_EQ(std::string(e->special_headers), std::string(127, 'a'));
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, EditorCancelLeavesTheEntryAsItWas) {
    write_accounts({make_entry("c.test", "u", "pw", "", "", 110, "", 4)});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    click_row(config, 0);
    UI_HWND editor = open_editor(config, CONFIG_CHANGE);
    ASSERT_NE(editor, nullptr);
    type_into_editor(editor, {.host = "changed.test", .port = "1"});
    // Item 2 would turn flag 4 into 8 if it were stored, so the flags compared below also show
    // that the drop-down list was not taken over.
    EXPECT_EQ(qui::select_item(qui::handle_of(editor), EDIT_CONNECTION, 2), InputError::ok);
    click(editor, EDIT_CANCEL);
    ASSERT_TRUE(wait_gone(editor));
    const auto* e = static_cast<const ACCOUNT_ENTRY*>(config_accounts_list()->head->data);
    EXPECT_TRUE(same_entry(*e, make_entry("c.test", "u", "pw", "", "", 110, "", 4)))
        << describe(*e);
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, ChangeAndRemoveActOnTheFirstSelectedDefinitionOnly) {
    write_accounts(
        {make_entry("a.test", "ua"), make_entry("b.test", "ub"), make_entry("c.test", "uc")});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    // Rows 1 and 2 selected; the focus is on row 2, the last one clicked.
    click_row(config, 1);
    click_row(config, 2, qui::mod_ctrl);

    UI_HWND editor = open_editor(config, CONFIG_CHANGE);
    ASSERT_NE(editor, nullptr);
    // The first selected row counts, not the focused one: rows 1 and 2 are selected and the focus
    // is on row 2, yet the editor shows "b.test" from row 1.
    EXPECT_EQ(control(editor, EDIT_HOST).text, "b.test");
    type(editor, EDIT_HOST, "b2.test");
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    EXPECT_EQ(ui_get_focus(), config) << "after Change the dialog has the focus";

    // Both rows are still selected after the change. Remove takes away the first of them, now
    // "b2.test", and leaves "c.test" although it was selected too.
    click(config, CONFIG_REMOVE);
    std::vector<std::vector<std::string>> expected = {{"a.test:110", "ua", ""},
                                                      {"c.test:110", "uc", ""}};
    EXPECT_EQ(rows(config), expected);
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);
    auto saved = read_all_accounts();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_STREQ(saved[0].host, "a.test");
    EXPECT_STREQ(saved[1].host, "c.test");
}

TEST_F(ConfigDialogTest, ChangeRemoveAndActivationWithoutSelectionDoNothing) {
    write_accounts({make_entry("a.test", "ua")});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    ui_set_focus(config);
    click(config, CONFIG_CHANGE);
    // find_shown is enough here. Its snapshot is queued behind the click, so an editor opened by
    // that click would already be seen, and there is no need to wait three seconds for nothing.
    EXPECT_EQ(find_shown(kEditCaption), nullptr);
    click(config, CONFIG_REMOVE);
    EXPECT_EQ(rows(config).size(), 1u);
    // Read after the two clicks, so that a focus change caused by them is not blamed on the
    // activation message.
    UI_HWND focus = ui_get_focus();
    ui_send_message(config, UI_MSG_LIST_ACTIVATED, CONFIG_LIST, 0);
    EXPECT_EQ(find_shown(kEditCaption), nullptr);
    EXPECT_EQ(ui_get_focus(), focus) << "no selected item: the focus stays";
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, ActivatedRowIsEditedAndTheFocusGoesToTheList) {
    write_accounts({make_entry("a.test", "ua"), make_entry("b.test", "ub")});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(qui::activate_row(qui::handle_of(config), CONFIG_LIST, 1), InputError::ok);
    UI_HWND editor = wait_shown(kEditCaption);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(control(editor, EDIT_HOST).text, "b.test");
    type(editor, EDIT_LOCAL_USER, "bea");
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    EXPECT_EQ(rows(config)[1], (std::vector<std::string>{"b.test:110", "ub", "bea"}));
    // Activating a row returns the focus to the list, whereas the Change button leaves it on the
    // dialog itself.
    EXPECT_EQ(ui_get_focus(), ui_get_dlg_item(config, CONFIG_LIST));
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, DisabledDefinitionIsDrawnGreyAndNormalAgainOnceEnabled) {
    write_accounts({make_entry("off.test", "u", "", "", "", 110, "", ACCOUNT_DISABLED),
                    make_entry("on.test", "v")});
    const UI_COLORREF grey = UI_RGB(128, 128, 128);
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    // One colour for each of the three columns. The local user of this definition is empty, so the
    // row procedure must draw a text for an empty column as well.
    EXPECT_EQ(row_colours(config, 0), std::vector<UI_COLORREF>(3, grey));
    EXPECT_EQ(row_colours(config, 1),
              std::vector<UI_COLORREF>(3, ui_get_sys_color(UI_COLOR_WINDOWTEXT)));

    click_row(config, 0);
    EXPECT_EQ(row_colours(config, 0), std::vector<UI_COLORREF>(3, grey))
        << "grey also while selected";
    UI_HWND editor = open_editor(config, CONFIG_CHANGE);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(control(editor, EDIT_DISABLED).check, 1);
    EXPECT_EQ(qui::set_check(qui::handle_of(editor), EDIT_DISABLED, 0), InputError::ok);
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    // Row 0 is still selected after the edit. Now that it is enabled it takes the highlight
    // colour, which the grey had overridden before.
    EXPECT_EQ(row_colours(config, 0),
              std::vector<UI_COLORREF>(3, ui_get_sys_color(UI_COLOR_HIGHLIGHTTEXT)));
    // Selecting row 1 takes the selection away from row 0, so that its plain colour can be
    // checked.
    click_row(config, 1);
    EXPECT_EQ(row_colours(config, 0),
              std::vector<UI_COLORREF>(3, ui_get_sys_color(UI_COLOR_WINDOWTEXT)));
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, HelpButtonsAndCommandsAskTheHostForHelp) {
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    click(config, CONFIG_HELP);
    // The click returns before the dialog has handled it. Without this call the counter could be
    // read before the host was asked for help.
    settle();
    EXPECT_EQ(fake_.help_calls, 1);
    // These two ids are sent as plain commands, not clicked. ui_send_message returns after the
    // dialog has handled them, so no settle is needed and the count goes from 1 to 3.
    EXPECT_EQ(ui_send_message(config, UI_WM_COMMAND, UI_MAKEWPARAM(CONFIG_HELP_ALT, 0), 0), 1);
    EXPECT_EQ(ui_send_message(config, UI_WM_COMMAND, UI_MAKEWPARAM(CONFIG_HELP_KEY, 0), 0), 1);
    EXPECT_EQ(fake_.help_calls, 3);
    UI_HWND editor = open_editor(config, CONFIG_ADD);
    ASSERT_NE(editor, nullptr);
    click(editor, EDIT_HELP);
    settle();
    EXPECT_EQ(fake_.help_calls, 4);
    EXPECT_TRUE(ui_is_window(editor)) << "Help leaves the editor open";
    click(editor, EDIT_CANCEL);
    ASSERT_TRUE(wait_gone(editor));
    EXPECT_TRUE(still_open());
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, PasswordNeverShowsInAnySnapshot) {
    // An unlikely text, so that finding it in the snapshot cannot be a coincidence.
    const std::string secret = "Zq7-unusual-secret";
    write_accounts({make_entry("s.test", "u", secret.c_str())});
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(qui::snapshot_json().find(secret), std::string::npos);
    click_row(config, 0);
    UI_HWND editor = open_editor(config, CONFIG_CHANGE);
    ASSERT_NE(editor, nullptr);
    qui::WindowSnapshot field = control(editor, EDIT_PASSWORD);
    EXPECT_TRUE(field.style & UI_ES_PASSWORD);
    // The mask is as long as the password, 18 stars here. The length shows but the characters do
    // not.
    EXPECT_EQ(field.text, std::string(secret.size(), '*'));
    EXPECT_EQ(qui::snapshot_json().find(secret), std::string::npos);
    type(editor, EDIT_PASSWORD, "Other-typed-secret");
    EXPECT_EQ(qui::snapshot_json().find("Other-typed-secret"), std::string::npos);
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_gone(editor));
    EXPECT_EQ(qui::snapshot_json().find("Other-typed-secret"), std::string::npos);
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);
    // Proves that the stars were for display: the file holds the typed password, not the mask.
    EXPECT_STREQ(read_all_accounts().at(0).password, "Other-typed-secret");
}

// ---- Save and Cancel -------------------------------------------------------------

TEST_F(ConfigDialogTest, SaveWritesTheAccountFileAndTheSettingsSection) {
    settings_replace_scratch_dir("/old/work");
    std::string logs = (base_.dir() / "sessions" / "qd").string();
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(add(config, {"pop.save.test", "sam", "pw", "", "everyone", "995", "X-To"}));
    type(config, CONFIG_WORK_DIR, "/new/work");
    // These fields are read like the port: the space before 120 is skipped, and "45 seconds" below
    // gives 45.
    type(config, CONFIG_POLL, " 120");
    type(config, CONFIG_TIMEOUT, "45 seconds");
    type(config, CONFIG_LOG_DIR, logs);
    EXPECT_EQ(qui::set_check(qui::handle_of(config), CONFIG_LOG_ENABLE, 1), InputError::ok);
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);

    auto saved = read_all_accounts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(
        same_entry(saved[0], make_entry("pop.save.test", "sam", "pw", "", "everyone", 995, "X-To")))
        << describe(saved[0]);
    ASSERT_EQ(fake_.replaced_sections.size(), 1u);
    EXPECT_EQ(fake_.replaced_sections[0].first, "[QuorbinD]");
    // The whole section is compared, so the order of the lines counts too. The two session lines
    // appear because a log directory was given; without one they are left out, as the next test
    // shows.
    EXPECT_EQ(fake_.replaced_sections[0].second,
              "Scratch : /new/work\nTimeout : 45\nPoll : 120\nSession_logging : " + logs +
                  "\nSession_logmode : 1\n");
    // Save also changes the running module, not just the stored section: scratch directory,
    // intervals and logging take effect at once.
    std::string dir;
    EXPECT_TRUE(settings_scratch_dir_text(dir));
    EXPECT_EQ(dir, "/new/work");
    EXPECT_EQ(g_state.poll_interval.load(), 120);
    EXPECT_EQ(g_state.timeout.load(), 45);
    EXPECT_EQ(log_dir(), logs);
    EXPECT_EQ(log_mode(), 1);
    // A result of 2 stands for a directory. The path lies two levels below the base directory, and
    // Save has to create what is missing.
    EXPECT_EQ(check_existence(logs.c_str()), 2) << "the session-log directory is created";
}

TEST_F(ConfigDialogTest, EmptyWorkDirectoryLeavesNoneAndWritesNoScratchLine) {
    settings_replace_scratch_dir("/old/work");
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    type(config, CONFIG_WORK_DIR, "");
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);
    std::string dir;
    EXPECT_FALSE(settings_scratch_dir_text(dir));
    ASSERT_EQ(fake_.replaced_sections.size(), 1u);
    // No scratch line and no session lines, since both directories are empty. The two values of 30
    // are those the module state starts with, as this test changes neither field.
    EXPECT_EQ(fake_.replaced_sections[0].second, "Timeout : 30\nPoll : 30\n");
}

TEST_F(ConfigDialogTest, LoggingDisabledStoresMode0AndCreatesNoDirectory) {
    std::string logs = (base_.dir() / "not-made").string();
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    type(config, CONFIG_LOG_DIR, logs);
    EXPECT_EQ(control(config, CONFIG_LOG_ENABLE).check, 0);
    click(config, CONFIG_SAVE);
    ASSERT_EQ(result(), 1);
    // The directory is remembered even while logging is off. It is just not created, which the 0
    // from check_existence below confirms.
    EXPECT_EQ(log_dir(), logs);
    EXPECT_EQ(log_mode(), 0);
    EXPECT_EQ(check_existence(logs.c_str()), 0);
}

TEST_F(ConfigDialogTest, CancelAfterRemoveShowsTheDefinitionAgainAtTheNextOpening) {
    write_accounts({make_entry("a.test", "ua"), make_entry("b.test", "ub")});
    // The raw contents are kept, so the later comparison notices any rewrite that changes a byte,
    // even one that would read back as the same definitions.
    std::string before = base_.read("QUORBIND.DAT");
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    click_row(config, 0);
    click(config, CONFIG_REMOVE);
    ASSERT_EQ(rows(config).size(), 1u);
    click(config, CONFIG_CANCEL);
    ASSERT_EQ(result(), 2);
    EXPECT_EQ(base_.read("QUORBIND.DAT"), before);
    EXPECT_TRUE(fake_.replaced_sections.empty());

    // Remove touched the list in memory only. Each opening reads the file again, which brings the
    // removed definition back.
    config = open_config();
    ASSERT_NE(config, nullptr);
    std::vector<std::vector<std::string>> expected = {{"a.test:110", "ua", ""},
                                                      {"b.test:110", "ub", ""}};
    EXPECT_EQ(rows(config), expected);
    click(config, CONFIG_CANCEL);
    EXPECT_EQ(result(), 2);
}

TEST_F(ConfigDialogTest, CloseOfTheDialogIsItsCancel) {
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(qui::close_window(qui::handle_of(config)), InputError::ok);
    EXPECT_EQ(result(), 2);
    EXPECT_TRUE(fake_.replaced_sections.empty());
}

// Fields Save refuses: nothing is taken over or written and the dialog stays
// open with the reason.
TEST_F(ConfigDialogTest, SaveRefusesFieldsItCannotUseAndChangesNothing) {
    base_.write("a-file", "not a directory\n");
    std::string base = base_.dir().string();
    // A path of exactly n characters inside the base directory.
    auto path_of_length = [&](size_t n) {
        // With a base of 20 characters and n = 128 this gives 20 + 1 + 107 = 128. The base must be
        // shorter than n, because the subtraction is unsigned.
        return base + "/" + std::string(n - base.size() - 1, 'l');
    };
    // The cases sit on both sides of each limit: 79 characters pass and 80 fail for the work
    // directory, 127 pass and 128 fail for the log directory. The first case fails because the
    // path names an ordinary file.
    struct Case {
        const char* name;
        std::string work_dir;
        std::string log_dir;
        bool saved;
    } cases[] = {
        {"session-logging path is a file", "/w", (base_.dir() / "a-file").string(), false},
        {"work directory of 80 characters", "/" + std::string(79, 'w'), "", false},
        {"work directory of 79 characters", "/" + std::string(78, 'w'), "", true},
        {"session-logging directory of 128 characters", "/w", path_of_length(128), false},
        {"session-logging directory of 127 characters", "/w", path_of_length(127), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rounds that save change the module state, the recorded sections and the account file, so
        // all of them are put back before each case.
        settings_replace_scratch_dir("/old/work");
        g_state.poll_interval = 30;
        fake_.replaced_sections.clear();
        write_accounts({make_entry("a.test", "ua")});
        std::string before = base_.read("QUORBIND.DAT");

        UI_HWND config = open_config();
        ASSERT_NE(config, nullptr);
        type(config, CONFIG_WORK_DIR, c.work_dir);
        type(config, CONFIG_POLL, "99");
        type(config, CONFIG_LOG_DIR, c.log_dir);
        EXPECT_EQ(qui::set_check(qui::handle_of(config), CONFIG_LOG_ENABLE, 1), InputError::ok);
        // Removes the definition as well, so a refused Save that still wrote the account file
        // would be caught by the comparison with before.
        click_row(config, 0);
        click(config, CONFIG_REMOVE);
        click(config, CONFIG_SAVE);
        if (c.saved) {
            EXPECT_EQ(result(), 1);
            EXPECT_EQ(fake_.replaced_sections.size(), 1u);
            EXPECT_TRUE(read_all_accounts().empty());
            continue;
        }
        EXPECT_TRUE(still_open());
        EXPECT_NE(control(config, CONFIG_MESSAGE).text, "");
        EXPECT_TRUE(fake_.replaced_sections.empty());
        EXPECT_EQ(base_.read("QUORBIND.DAT"), before);
        std::string dir;
        settings_scratch_dir_text(dir);
        EXPECT_EQ(dir, "/old/work");
        EXPECT_EQ(g_state.poll_interval.load(), 30);
        // The log directory is not reset between rounds. This holds because the earlier saving
        // case has an empty one and the case that saves a real one comes last; a new refused case
        // must go before it.
        EXPECT_EQ(log_dir(), "");
        // The dialog has to end before the next round, because open_config would otherwise wait
        // for it while replacing the future.
        click(config, CONFIG_CANCEL);
        EXPECT_EQ(result(), 2);
    }
}

TEST_F(ConfigDialogTest, SaveThatCannotWriteTheAccountFileSaysSoAndKeepsTheOldFile) {
    write_accounts({make_entry("a.test", "ua")});
    std::string before = base_.read("QUORBIND.DAT");
    // The temporary file cannot be made where a directory has its name.
    std::filesystem::create_directory(base_.path("QD_TEMP.$$$"));
    // A file inside keeps the directory from being deleted or replaced as if it were empty.
    base_.write("QD_TEMP.$$$/keep", "x");
    UI_HWND config = open_config();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(add(config, {.host = "b.test", .username = "ub"}));
    type(config, CONFIG_POLL, "77");
    click(config, CONFIG_SAVE);
    EXPECT_TRUE(still_open()) << "a failed Save does not close as if it had worked";
    EXPECT_NE(control(config, CONFIG_MESSAGE).text.find("not saved"), std::string::npos)
        << control(config, CONFIG_MESSAGE).text;
    EXPECT_EQ(base_.read("QUORBIND.DAT"), before);
    // The account file must come first in Save: when it fails, the settings section is not written
    // and the poll interval keeps its old value.
    EXPECT_TRUE(fake_.replaced_sections.empty());
    EXPECT_EQ(g_state.poll_interval.load(), 30);

    std::filesystem::remove_all(base_.path("QD_TEMP.$$$"));
    // Clicks Save in the same dialog without typing again. The added definition and the 77 must
    // have survived the failure, which gives 1 + 1 = 2 accounts in the file.
    click(config, CONFIG_SAVE);
    EXPECT_EQ(result(), 1) << "the same Save goes through once the file can be written";
    EXPECT_EQ(read_all_accounts().size(), 2u);
    EXPECT_EQ(g_state.poll_interval.load(), 77);
}

// A file that was not read whole must not be written over with what was read.
TEST_F(ConfigDialogTest, AccountFileNotReadWholeIsNeitherChangedNorSaved) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        size_t rows;
    } cases[] = {
        {"key file unusable",
         [this] {
             // The definitions are written before the key file is spoiled, so it is the key that
             // stops them from being read.
             write_accounts({make_entry("a.test", "ua")});
             base_.write("QUORBIND.KEY", "short\n");
         },
         0},
        {"definitions enciphered with another key",
         [] {
             // Saved with a key passed in by hand, so the dialog, which uses its own, cannot read
             // the definitions.
             EntryList list({make_entry("a.test", "ua"), make_entry("b.test", "ub")});
             ASSERT_EQ(save_account_list(&list.list, nullptr, "Other-key-1"), 1);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the key file left by the round before. Removing a file that does not exist is no
        // error, so the first round passes as well.
        std::filesystem::remove(base_.path("QUORBIND.KEY"));
        fake_.replaced_sections.clear();
        c.prepare();
        // Taken after prepare, so it holds the unreadable file that Save must leave alone.
        std::string before = base_.read("QUORBIND.DAT");
        UI_HWND config = open_config();
        ASSERT_NE(config, nullptr);
        EXPECT_NE(control(config, CONFIG_MESSAGE).text, "");
        EXPECT_EQ(rows(config).size(), c.rows);
        // With an incomplete list, editing is blocked altogether; an edit could not be saved
        // without losing the definitions that were not read.
        for (int id : {CONFIG_ADD, CONFIG_CHANGE, CONFIG_REMOVE})
            EXPECT_FALSE(control(config, id).enabled) << id;
        // Calls the layer directly because the click helper expects every click to be accepted.
        EXPECT_EQ(qui::click(qui::handle_of(config), CONFIG_ADD), InputError::disabled);
        type(config, CONFIG_POLL, "300");
        click(config, CONFIG_SAVE);
        ASSERT_EQ(result(), 1) << "the settings are still saved";
        // Save still ends with 1 here, but it skips the account file and writes the settings
        // section alone.
        EXPECT_EQ(base_.read("QUORBIND.DAT"), before);
        ASSERT_EQ(fake_.replaced_sections.size(), 1u);
        EXPECT_NE(fake_.replaced_sections[0].second.find("Poll : 300"), std::string::npos);
    }
}

} // namespace

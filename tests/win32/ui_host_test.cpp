// The Windows host with the module's real status panel, driven from this
// process by the real messages a user's clicks make.  The host is started
// once for the suite; its base directory (QB_UI_BASE) holds a mailbox whose
// server port is closed, so every poll writes console lines and fails fast.
// Pictures of the windows go to QB_UI_ARTEFACTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/list_control.h"
#include "platform/ui/win32/list_queries.h"
#include "resources/resource_ids.h"
#include "tests/win32/screen_shot.h"
#include "tests/win32/ui_driver.h"

using namespace ui_driver;

namespace {

constexpr int kStartMs = 60000;
// The host's menu command that opens the configuration.
constexpr int kCmdConfigure = 40001;

class UiHost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        base_ = env("QB_UI_BASE");
        artefacts_ = env("QB_UI_ARTEFACTS");
        ASSERT_FALSE(base_.empty()) << "QB_UI_BASE names the host's base directory";
        std::string host = program_dir() + "\\quorbin-host.exe";
        ASSERT_TRUE(host_.start("\"" + host + "\" --base \"" + base_ + "\" --ui"));
        main_ = wait_for_window("qhost_main", nullptr, kStartMs);
        ASSERT_NE(main_, nullptr) << "the host's main window did not appear";
        ASSERT_TRUE(wait_for(
            [] { return (panel_ = FindWindowExA(main_, nullptr, "qdlg_dpc", nullptr)) != nullptr; },
            kStartMs));
    }
    static void TearDownTestSuite() {
        if (main_ != nullptr) {
            EXPECT_EQ(host_.stop(main_, 30000), 0) << "the host ends when its window is closed";
        }
    }
    void SetUp() override {
        ASSERT_NE(main_, nullptr);
        ASSERT_NE(panel_, nullptr);
    }

    static void picture(const std::string& name) {
        if (artefacts_.empty())
            return;
        // Painting happens when the host's thread is idle.
        Sleep(500);
        EXPECT_TRUE(save_screen_png(artefacts_ + "\\" + name + ".png")) << name;
    }
    static HWND item(int id) { return GetDlgItem(panel_, id); }
    static int rows() {
        return static_cast<int>(SendMessageA(item(PANEL_LIST), UI_MSG_LIST_GET_COUNT, 0, 0));
    }
    static int row_state(int row) {
        return static_cast<int>(
            SendMessageA(item(PANEL_LIST), UI_MSG_LIST_GET_ROW_STATE, static_cast<WPARAM>(row), 0));
    }

    static std::string base_, artefacts_;
    static HostProcess host_;
    static HWND main_, panel_;
};

std::string UiHost::base_, UiHost::artefacts_;
HostProcess UiHost::host_;
HWND UiHost::main_ = nullptr, UiHost::panel_ = nullptr;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int list_rows(HWND list) {
    return static_cast<int>(SendMessageA(list, UI_MSG_LIST_GET_COUNT, 0, 0));
}

// What the text of a list row was drawn in, read from the screen: pixels as
// dark as the window text, and grey ones.  The row's edges (the focus
// rectangle) are left out.
struct Ink {
    int dark = 0;
    int grey = 0;
};
Ink ink_in_row(HWND list, int row) {
    RECT client{};
    GetClientRect(list, &client);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    int slot = row - static_cast<int>(SendMessageA(list, UI_MSG_LIST_GET_TOP, 0, 0));
    RECT area{origin.x + 3, origin.y + slot * 16 + 3, origin.x + client.right - 3,
              origin.y + (slot + 1) * 16 - 3};
    Ink ink;
    for (uint32_t p : read_screen(area)) {
        int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
        int high = std::max({r, g, b}), low = std::min({r, g, b});
        if (high < 80)
            ++ink.dark;
        else if (high < 200 && high - low < 16)
            ++ink.grey;
    }
    return ink;
}

int count_lines(const std::string& text) {
    int lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    return lines;
}

TEST_F(UiHost, PanelHoldsTheTemplatesControlsAndFollowsTheMainWindowsSize) {
    EXPECT_EQ(window_text(main_), "Quorbin Distributing POP3 Client");
    EXPECT_TRUE(IsWindowVisible(panel_));
    // The panel's class is the module's, with the dialog manager's extra bytes.
    EXPECT_EQ(GetClassLongA(panel_, GCL_CBWNDEXTRA), DLGWINDOWEXTRA);
    EXPECT_EQ(window_text(item(PANEL_FRAME)), " Status and connection control ");
    EXPECT_EQ(window_text(item(PANEL_POLL_NOW)), "Poll now");
    EXPECT_EQ(window_text(item(PANEL_PAUSE)), "Pause");
    EXPECT_EQ(class_name(item(PANEL_LIST)), "QUI_LIST");
    EXPECT_EQ(item(PANEL_LIST_PLACE), nullptr) << "the list took the place holder's place";
    RECT list0 = rect_in_parent(item(PANEL_LIST)), frame0 = rect_in_parent(item(PANEL_FRAME));
    RECT poll0 = rect_in_parent(item(PANEL_POLL_NOW)), pause0 = rect_in_parent(item(PANEL_PAUSE));
    SIZE client0 = client_size(main_);
    SIZE list_client0 = client_size(item(PANEL_LIST)),
         frame_client0 = client_size(item(PANEL_FRAME));
    EXPECT_EQ(client_size(panel_).cx, client0.cx) << "the panel fills the main window";
    EXPECT_EQ(client_size(panel_).cy, client0.cy);
    picture("panel");

    RECT outer{};
    GetWindowRect(main_, &outer);
    SetWindowPos(main_, nullptr, 0, 0, outer.right - outer.left + 160,
                 outer.bottom - outer.top + 90, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(wait_for([&] { return client_size(panel_).cx == client0.cx + 160; }, 10000));
    SIZE client1 = client_size(main_);
    int dx = client1.cx - client0.cx, dy = client1.cy - client0.cy;
    EXPECT_EQ(dx, 160);
    EXPECT_EQ(dy, 90);
    RECT list1 = rect_in_parent(item(PANEL_LIST)), frame1 = rect_in_parent(item(PANEL_FRAME));
    RECT poll1 = rect_in_parent(item(PANEL_POLL_NOW)), pause1 = rect_in_parent(item(PANEL_PAUSE));
    int margin = list0.left;
    EXPECT_EQ(list1.left, list0.left);
    EXPECT_EQ(list1.top, list0.top);
    EXPECT_EQ(list1.right - list1.left, client1.cx - 2 * margin) << "list: width less the margins";
    // The new sizes are the old client areas' plus the change: a control
    // with a border loses its border's width each time, as the layout says.
    EXPECT_EQ(list1.bottom - list1.top, list_client0.cy + dy);
    EXPECT_EQ(frame1.right - frame1.left, frame_client0.cx + dx);
    EXPECT_EQ(frame1.bottom - frame1.top, frame_client0.cy);
    EXPECT_EQ(frame1.left, frame0.left);
    for (auto [before, after] : {std::pair{poll0, poll1}, std::pair{pause0, pause1}}) {
        EXPECT_EQ(after.left, before.left + dx) << "buttons move with the right edge";
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
    }
    picture("panel_resized");
}

TEST_F(UiHost, PauseDisablesPollNowAndPollNowBringsTheWorkersLinesIntoTheList) {
    click(panel_, PANEL_PAUSE);
    EXPECT_EQ(IsDlgButtonChecked(panel_, PANEL_PAUSE), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(item(PANEL_POLL_NOW)));
    click(panel_, PANEL_PAUSE);
    EXPECT_EQ(IsDlgButtonChecked(panel_, PANEL_PAUSE), BST_UNCHECKED);
    EXPECT_TRUE(IsWindowEnabled(item(PANEL_POLL_NOW)));

    int before = rows();
    std::string port = env("QB_UI_CLOSED_PORT");
    click(panel_, PANEL_POLL_NOW);
    // The worker's lines arrive while the host's thread serves its windows.
    ASSERT_TRUE(wait_for([&] { return rows() >= before + 2; }, 60000))
        << rows() << " rows, " << before << " before the poll";
    EXPECT_TRUE(wait_for(
        [&] { return window_text(item(PANEL_STATUS)).rfind("Idle, next poll: ", 0) == 0; }, 30000))
        << window_text(item(PANEL_STATUS));
    EXPECT_TRUE(wait_for([&] { return IsWindowEnabled(item(PANEL_POLL_NOW)) != 0; }, 30000));
    int newest = rows() - 1;
    EXPECT_EQ(row_state(newest) & UI_NODE_FOCUS, UI_NODE_FOCUS) << "the newest line is current";
    picture("panel_lines");
}

TEST_F(UiHost, SelectedLinesAreCopiedToTheClipboardAndNoSelectionLeavesItAlone) {
    HWND list = item(PANEL_LIST);
    ASSERT_GE(rows(), 2);
    set_clipboard_text("left alone");
    SendMessageA(panel_, WM_COMMAND, MAKEWPARAM(133, 0), 0);
    EXPECT_EQ(clipboard_text(), "left alone") << "nothing was selected";

    int count = rows();
    SendMessageA(list, WM_VSCROLL, SB_TOP, 0);
    click_row(list, 0, 0);
    SendMessageA(list, WM_VSCROLL, SB_BOTTOM, 0);
    click_row(list, count - 1, MK_SHIFT);
    for (int row = 0; row < count; ++row)
        EXPECT_EQ(row_state(row) & UI_NODE_SELECTED, UI_NODE_SELECTED) << row;
    EXPECT_EQ(row_state(count - 1), UI_NODE_SELECTED | UI_NODE_FOCUS);
    SendMessageA(panel_, WM_COMMAND, MAKEWPARAM(133, 0), 0);
    std::string all = clipboard_text();
    EXPECT_EQ(count_lines(all), count) << all;
    EXPECT_NE(all.find("Connecting to 127.0.0.1:" + env("QB_UI_CLOSED_PORT") + " as 'bob'"),
              std::string::npos)
        << all;

    // Ctrl takes one line out of the selection.
    click_row(list, count - 1, MK_CONTROL);
    EXPECT_EQ(row_state(count - 1), UI_NODE_FOCUS);
    SendMessageA(panel_, WM_COMMAND, MAKEWPARAM(133, 0), 0);
    std::string fewer = clipboard_text();
    EXPECT_EQ(count_lines(fewer), count - 1) << fewer;
    EXPECT_EQ(all.rfind(fewer, 0), 0u) << "the same lines, in the list's order";
    picture("panel_selected");
}

// The configuration dialog and its editor, modal over the main window: one
// definition added (after the editor refused it without a host), a Save
// refused for a session-log directory that is a file, then saved.  What the
// files hold afterwards is checked here for the settings, and by the account
// tool for the definitions (ui_host.sh).
TEST_F(UiHost, ConfigurationAddsADefinitionRefusesBadInputAndSaves) {
    PostMessageA(main_, WM_COMMAND, MAKEWPARAM(kCmdConfigure, 0), 0);
    HWND config = wait_for_window("#32770", "QuorbinD Configuration", 30000);
    ASSERT_NE(config, nullptr) << "the configuration dialog did not open";
    EXPECT_FALSE(IsWindowEnabled(main_)) << "modal over the host's window";
    EXPECT_EQ(window_text(GetDlgItem(config, CONFIG_WORK_DIR)), base_ + "\\spool");
    EXPECT_EQ(window_text(GetDlgItem(config, CONFIG_POLL)), "3600");
    EXPECT_EQ(window_text(GetDlgItem(config, CONFIG_TIMEOUT)), "5");
    HWND list = GetDlgItem(config, CONFIG_LIST);
    EXPECT_EQ(class_name(list), "QUI_LIST");
    EXPECT_EQ(class_name(GetDlgItem(config, CONFIG_HEADER)), "QUI_HEADER");
    EXPECT_EQ(GetDlgItem(config, CONFIG_COLUMNS), nullptr);
    ASSERT_TRUE(wait_for([&] { return list_rows(list) == 1; }, 10000)) << list_rows(list);
    picture("config");

    post_click(config, CONFIG_ADD);
    HWND editor = wait_for_window("#32770", "Edit POP3 mailbox definition", 30000);
    ASSERT_NE(editor, nullptr) << "the editor did not open";
    EXPECT_EQ(window_text(GetDlgItem(editor, EDIT_PORT)), "110");
    EXPECT_EQ(SendDlgItemMessageA(editor, EDIT_CONNECTION, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendDlgItemMessageA(editor, EDIT_CONNECTION, CB_GETCURSEL, 0, 0), 0);
    picture("editor");

    click(editor, EDIT_OK);
    EXPECT_TRUE(IsWindow(editor)) << "an empty host is refused";
    EXPECT_EQ(window_text(GetDlgItem(editor, EDIT_MESSAGE)), "The host name is empty.");
    picture("editor_refused");

    set_text(editor, EDIT_HOST, "pop.example.net");
    set_text(editor, EDIT_USERNAME, "carol");
    set_text(editor, EDIT_PASSWORD, "carol-secret");
    set_text(editor, EDIT_LOCAL_USER, "alice");
    set_text(editor, EDIT_PORT, "995");
    set_text(editor, EDIT_HEADERS, "X-Envelope-To");
    SendDlgItemMessageA(editor, EDIT_CONNECTION, CB_SETCURSEL, 2, 0);
    click(editor, EDIT_HEADERS_ONLY);
    picture("editor_filled");
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(editor); }, 10000)) << "OK closes the editor";
    EXPECT_TRUE(wait_for([&] { return list_rows(list) == 2; }, 10000)) << list_rows(list);

    set_text(config, CONFIG_POLL, "120");
    set_text(config, CONFIG_TIMEOUT, "45");
    set_text(config, CONFIG_LOG_DIR, env("QB_UI_FILE"));
    click(config, CONFIG_SAVE);
    EXPECT_TRUE(IsWindow(config)) << "a file as session-log directory is refused";
    EXPECT_EQ(window_text(GetDlgItem(config, CONFIG_MESSAGE)),
              "The session-logging directory is the name of a file.");
    picture("config_refused");
    std::string ini = base_ + "\\QUORBIN.INI";
    EXPECT_NE(file_text(ini).find("Poll : 3600"), std::string::npos) << "nothing written yet";

    set_text(config, CONFIG_LOG_DIR, "");
    click(config, CONFIG_SAVE);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(config); }, 10000)) << "Save closes the dialog";
    EXPECT_TRUE(wait_for([] { return IsWindowEnabled(main_) != 0; }, 10000));
    EXPECT_TRUE(wait_for(
        [&] {
            return file_text(base_ + "\\quorbin.log").find("the configuration ended with 1") !=
                   std::string::npos;
        },
        10000));
    std::string saved = file_text(ini);
    EXPECT_NE(saved.find("[GENERAL]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("HOSTNAME : mail.demo.test"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[QuorbinD]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Poll : 120"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Timeout : 45"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Scratch : " + base_ + "\\spool"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Poll : 3600"), std::string::npos) << saved;
    picture("panel_after_config");
}

// After the Save above: an activated row opens its definition in the editor,
// and disabling it greys its row; Cancel forgets that and a Remove, so the
// next opening shows the definition again (and the account file, read back
// by ui_host.sh, holds it enabled).
TEST_F(UiHost, ActivatedRowOpensItsDefinitionAndCancelForgetsARemove) {
    PostMessageA(main_, WM_COMMAND, MAKEWPARAM(kCmdConfigure, 0), 0);
    HWND config = wait_for_window("#32770", "QuorbinD Configuration", 30000);
    ASSERT_NE(config, nullptr);
    HWND list = GetDlgItem(config, CONFIG_LIST);
    ASSERT_TRUE(wait_for([&] { return list_rows(list) == 2; }, 10000)) << list_rows(list);

    // A double click opens a modal editor: posted, as its loop would hold a sender.
    PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 16 + 8));
    HWND editor = wait_for_window("#32770", "Edit POP3 mailbox definition", 30000);
    ASSERT_NE(editor, nullptr) << "activating a row opens the editor";
    EXPECT_EQ(window_text(GetDlgItem(editor, EDIT_HOST)), "pop.example.net");
    EXPECT_EQ(window_text(GetDlgItem(editor, EDIT_USERNAME)), "carol");
    EXPECT_EQ(window_text(GetDlgItem(editor, EDIT_PORT)), "995");
    EXPECT_EQ(SendDlgItemMessageA(editor, EDIT_CONNECTION, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(IsDlgButtonChecked(editor, EDIT_HEADERS_ONLY), BST_CHECKED);
    // Disabled, the definition's row is drawn in grey (unselected, so that
    // its own colours show).
    click(editor, EDIT_DISABLED);
    click(editor, EDIT_OK);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(editor); }, 10000));
    click_row(list, 1, MK_CONTROL);
    EXPECT_EQ(SendMessageA(list, UI_MSG_LIST_GET_ROW_STATE, 1, 0), UI_NODE_FOCUS);
    picture("config_disabled");
    Ink enabled = ink_in_row(list, 0), disabled = ink_in_row(list, 1);
    EXPECT_GT(enabled.dark, 0) << "an enabled definition in the window text colour";
    EXPECT_EQ(disabled.dark, 0) << "a disabled one has no text in that colour";
    EXPECT_GT(disabled.grey, 0) << "but in grey";

    click_row(list, 0, 0);
    click(config, CONFIG_REMOVE);
    EXPECT_TRUE(wait_for([&] { return list_rows(list) == 1; }, 10000)) << list_rows(list);
    click(config, CONFIG_CANCEL);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(config); }, 10000));
    EXPECT_TRUE(wait_for(
        [&] {
            return file_text(base_ + "\\quorbin.log").find("the configuration ended with 2") !=
                   std::string::npos;
        },
        10000));

    PostMessageA(main_, WM_COMMAND, MAKEWPARAM(kCmdConfigure, 0), 0);
    config = wait_for_window("#32770", "QuorbinD Configuration", 30000);
    ASSERT_NE(config, nullptr);
    list = GetDlgItem(config, CONFIG_LIST);
    EXPECT_TRUE(wait_for([&] { return list_rows(list) == 2; }, 10000))
        << "the removed definition is back: " << list_rows(list);
    click(config, CONFIG_CANCEL);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(config); }, 10000));
}

} // namespace

// The panel's status line during and after a session, and the progress texts
// by code.
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/pop3/pop3_fixture.h"

#include "pop3/progress.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

// Gives each test a real panel window whose child control 103 holds the status line, and publishes
// it in g_state.panel, where the session code finds it. Scripts record the line through
// note_status() while the session runs; a test compares the recorded texts with its expectations
// only once run_session() has returned.
class StatusLine : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        panel = ui_create_window("QUI_FRAME", "panel", 0, 0, 0, 300, 100, nullptr, 0, nullptr);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(ui_create_window("STATIC", "", UI_WS_CHILD, 0, 0, 300, 20, panel, 103, nullptr),
                  nullptr);
        // Published last: a failed ASSERT above returns from SetUp early, so g_state never points
        // at a panel without its status control.
        g_state.panel = panel;
    }
    void TearDown() override {
        // The panel is taken out of g_state before the window is destroyed, so that no later
        // status text goes to a dead handle. Setting active back to 1 undoes the test that clears
        // it, as g_state outlives the fixture.
        g_state.panel = nullptr;
        g_state.active = 1;
        ui_destroy_window(panel);
        SessionTest::TearDown();
    }
    std::string status() const {
        // Starts out empty, so a lookup that writes nothing reads as "" and not as stray stack
        // bytes.
        char text[300] = "";
        ui_get_dlg_item_text(panel, 103, text, sizeof text);
        return text;
    }
    // A step that notes the status line as the server sees it at that moment.
    FakeStep note_status() {
        // Put between a recv() and the send() that answers it, the step runs while the client is
        // waiting for its reply, so the text can't move on under it. It holds a pointer to the
        // fixture, which must therefore outlive the script.
        return run([this] { seen.push_back(status()); });
    }
    UI_HWND panel = nullptr;
    // Texts in script order; gtest builds a new fixture for each test, so it starts empty.
    V seen;
};

TEST_F(StatusLine, FollowsTheSessionAndEndsIdle) {
    server.add_connection(FakeScript(S{note_status(),
                                       send("+OK\r\n"),
                                       recv(),
                                       send("+OK\r\n"),
                                       recv(),
                                       send("+OK\r\n"),
                                       recv(),
                                       note_status(),
                                       send("+OK 1 10\r\n"),
                                       recv(),
                                       send("+OK\r\n1 10\r\n.\r\n"),
                                       recv(),
                                       note_status(),
                                       send(retr_reply({"x"})),
                                       recv(),
                                       note_status(),
                                       send("+OK\r\n"),
                                       recv(),
                                       note_status(),
                                       send("+OK\r\n")}));
    // QUIT still finds "Clearing": "Closing" follows its reply.
    EXPECT_EQ(run_session(), 1);
    // The first text is taken before the greeting, the others once STAT, RETR, DELE and QUIT have
    // arrived. The address has nine characters, so the cut to fifteen leaves it whole.
    EXPECT_EQ(seen, (V{"Connecting to 127.0.0.1:" + std::to_string(server.port()) + "...",
                       "Getting message list...", "Getting messages...", "Clearing mail on host...",
                       "Clearing mail on host..."}));
    EXPECT_EQ(status(), "[Idle]");
}

// From the worker each text waits for the UI thread: "Clearing" is set at the
// first DELE only, not again for every message (a text set in between stays).
TEST_F(StatusLine, ClearingIsSetOncePerSessionNotForEveryMessage) {
    server.add_connection(FakeScript(S{send("+OK\r\n"),
                                       recv(),
                                       send("+OK\r\n"),
                                       recv(),
                                       send("+OK\r\n"),
                                       recv(),
                                       send("+OK 2 20\r\n"),
                                       recv(),
                                       send("+OK\r\n1 10\r\n2 10\r\n.\r\n"),
                                       recv(),
                                       send(retr_reply({"x"})),
                                       recv(),
                                       note_status(),
                                       run([this] { ui_set_dlg_item_text(panel, 103, "marker"); }),
                                       send("+OK\r\n"),
                                       recv(),
                                       send(retr_reply({"y"})),
                                       recv(),
                                       note_status(),
                                       send("+OK\r\n"),
                                       recv(),
                                       send("+OK\r\n")}));
    EXPECT_EQ(run_session(), 2);
    // The script overwrites the line after the first DELE has come in. "marker" still standing
    // when the second DELE arrives shows that neither the second RETR nor that DELE set a text.
    EXPECT_EQ(seen, (V{"Clearing mail on host...", "marker"}));
}

TEST_F(StatusLine, EndsIdleAfterFailures) {
    server.add_connection(
        FakeScript(S{send("+OK\r\n"), recv(), send("-ERR no\r\n"), recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(status(), "[Idle]");
    account.port = 1; // nothing listens there
    // This attempt fails at the connection, before any server script could play a part, whereas
    // the first one failed on a refused login command.
    EXPECT_EQ(pop3_session(&account), -1);
    EXPECT_EQ(status(), "[Idle]");
}

TEST_F(StatusLine, HostIsCutToFifteenCharacters) {
    status_progress(PROGRESS_CONNECTING, "pop3.a-rather-long-host.example", 995);
    // "pop3.a-rather-l" is the first fifteen characters of the host; the port after it is kept in
    // full.
    EXPECT_EQ(status(), "Connecting to pop3.a-rather-l:995...");
}

TEST_F(StatusLine, InactiveModuleShowsOfflineWhateverTheCode) {
    g_state.active = 0;
    for (int code : {PROGRESS_CONNECTING, PROGRESS_GETTING_MESSAGES, PROGRESS_IDLE}) {
        // Emptied for each code, or the "Offline" of the round before would satisfy the check.
        ui_set_dlg_item_text(panel, 103, "");
        if (code == PROGRESS_CONNECTING)
            status_progress(code, "host", 110);
        else
            status_progress(code);
        EXPECT_EQ(status(), "Offline") << code;
    }
}

struct CodeText {
    int code;
    const char* text;
};

TEST_F(StatusLine, EveryCodeShowsItsText) {
    const CodeText rows[] = {{PROGRESS_GETTING_LIST, "Getting message list..."},
                             {PROGRESS_GETTING_MESSAGES, "Getting messages..."},
                             {PROGRESS_CLEARING, "Clearing mail on host..."},
                             {PROGRESS_CLOSING, "Closing connection..."},
                             {PROGRESS_IDLE, "[Idle]"},
                             {PROGRESS_DISTRIBUTING, "Distributing mail..."}};
    for (const auto& r : rows) {
        status_progress(r.code);
        EXPECT_EQ(status(), r.text) << r.code;
    }
}

TEST_F(StatusLine, ConsoleCodesKeepTheLineOpen) {
    const CodeText rows[] = {{PROGRESS_INVALID_USERNAME, "Invalid username."},
                             {PROGRESS_INVALID_PASSWORD, "Invalid password."},
                             {PROGRESS_NO_MEMORY, "Insufficient memory."},
                             {PROGRESS_FILE_ERROR, "File creation error."},
                             {PROGRESS_TCP_ERROR, "TCP/IP communication error."}};
    for (const auto& r : rows) {
        // Without the reset the texts of earlier rows would pile up, and the comparison with a
        // single text would fail from the second row on.
        console_reset_for_tests();
        console_progress(r.code);
        EXPECT_EQ(console_texts(), V{r.text}) << r.code;
        EXPECT_TRUE(console_line_is_open()) << r.code;
    }
}

TEST_F(StatusLine, NoPanelNoStatusButTheSessionRuns) {
    // Only the session loses the panel: the window lives on under the fixture's own handle, so a
    // text written to it by mistake would replace "untouched".
    g_state.panel = nullptr;
    ui_set_dlg_item_text(panel, 103, "untouched");
    server.add_connection(
        FakeScript(login_ok() + S{recv(), send("+OK 0 0\r\n"), recv(), send("+OK\r\n")}));
    EXPECT_EQ(run_session(), 0);
    EXPECT_EQ(status(), "untouched");
}

} // namespace

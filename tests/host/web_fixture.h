// A web front end on a free loopback port over a real window tree: a dialog
// with buttons, a field, a password field and a list, whose procedure notes
// the commands it gets.
#pragma once

#ifdef QB_HAVE_HOST_WEB

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/web/web_guard.h"
#include "host/web/web_server.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/ui_thread.h"
#include "tests/fakes/temp_dir.h"

namespace webtest {

// Ids shared by the dialog template and the tests. kList is not in the template: SetUp passes it
// to list_by_template together with the template's control 87.
enum { kPollNow = 201, kDisabled = 204, kHostField = 105, kPassword = 107, kList = 100 };

inline std::string temp_dir() {
    return qbtest::make_temp_dir("qb_web");
}

inline void remove_tree(const std::string& dir) {
    qbtest::remove_temp_dir(dir);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// text is written out before the function returns.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Recorder {
    std::mutex mutex;
    std::vector<unsigned> commands; // low words of the commands the dialog got
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline LIST& lines() {
    static LIST list{};
    return list;
}

// Only the address matters: it is the module key under which the template is registered and then
// looked up.
inline int g_module_tag;
inline void* const kInstance = &g_module_tag;

inline const UI_CONTROL_TEMPLATE kControls[] = {
    {103, "STATIC", 0x50020000, 9, 12, 122, 8, "Status"},
    {kPollNow, "BUTTON", 0x50010000, 134, 9, 34, 13, "Poll now"},
    {kDisabled, "BUTTON", 0x58010000, 50, 30, 34, 13, "Disabled"},
    {kHostField, "EDIT", 0x50810080, 10, 50, 80, 12, "pop.example"},
    {kPassword, "EDIT", 0x508100A0, 10, 66, 80, 12, ""},
    {87, "STATIC", 0x40800006, 1, 90, 212, 60, ""},
};
inline const UI_DIALOG_TEMPLATE kDialog = {
    "WEBTEST",  0x50000040, 0,
    0,          215,        154,
    "Web test", nullptr,    "MS Sans Serif",
    8,          kControls,  static_cast<int>(sizeof kControls / sizeof kControls[0])};

// Answers 1 only to the request for the list's data, after putting the shared list into the
// description that lparam points to. A command is noted and still answered with 0, like the
// remaining messages.
inline UI_LRESULT dialog_proc(UI_HWND, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    if (message == UI_MSG_LIST_DESCRIBE) {
        reinterpret_cast<UI_LIST_DESCRIPTION*>(lparam)->list = &lines();
        return 1;
    }
    if (message == UI_WM_COMMAND) {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        recorder().commands.push_back(UI_LOWORD(wparam));
    }
    return 0;
}

class WebServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_reset_for_tests();
        {
            std::lock_guard<std::mutex> lock(recorder().mutex);
            recorder().commands.clear();
        }
        setup_list(&lines(), 0, 0, 0);
        // The texts are static so that they outlive SetUp: the list stays in use until TearDown
        // deletes it.
        static char first[] = "first line", second[] = "second line";
        add_list_item_a(&lines(), first, 0);
        add_list_item_a(&lines(), second, 0);
        ASSERT_EQ(ui_register_dialog_template(kInstance, &kDialog), 1);
        dialog = create_dialog_from_template(kInstance, "WEBTEST", nullptr, dialog_proc);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(list_by_template(dialog, 87, kList, 1), nullptr);
        handle = qui::handle_of(dialog);
        base = temp_dir();
        ASSERT_FALSE(base.empty());
        options.base_dir = base;
        options.print_url = false;
        // The callbacks capture the fixture and may run on a server thread, hence the atomic
        // members they write. They must not be called once the fixture is gone.
        options.open_config = [this] {
            ++config_calls;
            return qweb::WebReply{202, "opening"};
        };
        options.resize_window = [this](int w, int h) {
            resized_width = w;
            resized_height = h;
            return qweb::WebReply{200, "resized"};
        };
        options.main_window = [this] { return handle; };
        std::string error;
        ASSERT_TRUE(server.start(options, &error)) << error;
        // The port is known only once the server has started, so the client is made here. The read
        // timeout turns a missing answer into a failed request after 10 seconds.
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        client->set_read_timeout(10, 0);
    }
    // The order matters: the client lets go of its connection, the server stops before the windows
    // and the list it shows are taken away, and its base directory is removed last.
    void TearDown() override {
        client.reset();
        server.stop();
        ui_reset_for_tests();
        del_list(&lines());
        remove_tree(base);
    }

    httplib::Headers auth() const { return {{qweb::kTokenHeader, server.token()}}; }
    // Headers is a multimap, so extra adds to the token header and does not replace it: a test
    // that passes a header of that name sends two.
    httplib::Result post(const std::string& path, const std::string& body,
                         httplib::Headers extra = {}) {
        httplib::Headers h = auth();
        h.insert(extra.begin(), extra.end());
        return client->Post(path.c_str(), h, body, "application/json");
    }
    httplib::Result get(const std::string& path, httplib::Headers extra = {}) {
        httplib::Headers h = auth();
        h.insert(extra.begin(), extra.end());
        return client->Get(path.c_str(), h);
    }
    // Null JSON means no answer or a status other than 200. A malformed body makes parse throw
    // instead.
    nlohmann::json view() {
        auto res = get("/api/snapshot");
        if (!res || res->status != 200)
            return nullptr;
        return nlohmann::json::parse(res->body);
    }
    std::string field_text(int id) {
        char buffer[256] = "";
        ui_get_dlg_item_text(dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    // Returns a copy made under the lock, so a test can compare it while the dialog procedure goes
    // on adding commands.
    std::vector<unsigned> commands() {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        return recorder().commands;
    }
    std::string input(const nlohmann::json& body) { return body.dump(); }

    std::string base;
    qweb::WebServer server;
    qweb::WebOptions options;
    UI_HWND dialog = nullptr;
    uint64_t handle = 0;
    std::atomic<int> config_calls{0};
    std::atomic<int> resized_width{0}, resized_height{0};
    std::unique_ptr<httplib::Client> client;
};

} // namespace webtest

#endif

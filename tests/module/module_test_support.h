// Small helpers of the module's tests: a temporary base directory and the
// console's lines as texts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/console.h"
#include "platform/baselib/baselib.h"
#include "tests/fakes/temp_dir.h"

// A fresh directory that "base:" stands for while the object lives.
class TempBase {
  public:
    TempBase() : temp_("qbmod") { pth_set_base_directory(temp_.path().c_str()); }

    const std::string& path() const { return temp_.path(); }
    std::string file(const std::string& name) const { return temp_.file(name); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  private:
    qbtest::TempDir temp_;
};

// The console's lines, oldest first, read under the console lock.
inline std::vector<std::string> console_texts() {
    std::vector<std::string> out;
    console_lock();
    for (LIST_NODE* n = console_lines()->head; n != nullptr; n = n->next) {
        out.emplace_back(static_cast<const char*>(n->data));
    }
    console_unlock();
    return out;
}

// ---- a stand-in status panel --------------------------------------------------

#include <utility>

#include "module/module_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

// A window with the panel's controls (list 100, status line 103, "Poll now"
// 201, "Pause" 202), put in g_state.panel while it lives.  It records the
// messages that reach the list control.
class TestPanel {
  public:
    struct Message {
        unsigned message;
        UI_WPARAM wparam;
        UI_LPARAM lparam;
    };

    TestPanel() {
        window_ =
            ui_create_window("STATIC", "", UI_WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr);
        ui_create_window("STATIC", "", UI_WS_CHILD | UI_WS_VISIBLE, 0, 30, 300, 150, window_, 100,
                         nullptr);
        ui_create_window("STATIC", "Status", UI_WS_CHILD | UI_WS_VISIBLE, 5, 5, 150, 12, window_,
                         103, nullptr);
        ui_create_window("BUTTON", "Poll now", UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_PUSHBUTTON, 160,
                         5, 50, 14, window_, 201, nullptr);
        ui_create_window("BUTTON", "Pause", UI_WS_CHILD | UI_WS_VISIBLE | UI_BS_AUTOCHECKBOX, 220,
                         5, 50, 14, window_, 202, nullptr);
        ui_set_message_observer(&TestPanel::observe, this);
        g_state.panel = window_;
    }
    ~TestPanel() {
        g_state.panel = nullptr;
        ui_set_message_observer(nullptr, nullptr);
        ui_destroy_window(window_);
    }
    TestPanel(const TestPanel&) = delete;
    TestPanel& operator=(const TestPanel&) = delete;

    UI_HWND window() const { return window_; }
    std::string status() const {
        char text[256] = {};
        ui_get_dlg_item_text(window_, 103, text, sizeof text);
        return text;
    }
    bool poll_enabled() const { return ui_is_window_enabled(ui_get_dlg_item(window_, 201)) != 0; }
    bool pause_checked() const { return ui_is_dlg_button_checked(window_, 202) != 0; }
    // Messages for the list control since the last call.
    std::vector<Message> take_list_messages() { return std::exchange(list_messages_, {}); }

  private:
    static void observe(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam,
                        void* context) {
        auto* self = static_cast<TestPanel*>(context);
        if (ui_get_parent(window) == self->window_ && ui_get_dlg_ctrl_id(window) == 100) {
            self->list_messages_.push_back({message, wparam, lparam});
        }
    }

    UI_HWND window_ = nullptr;
    std::vector<Message> list_messages_;
};

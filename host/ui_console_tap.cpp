#include "host/ui_console_tap.h"

#include <atomic>

#include "platform/ui/list_control.h"

namespace qhost {

namespace {

std::atomic<UI_HWND> g_panel{nullptr};
std::atomic<ConsoleMirror*> g_mirror{nullptr};

// The list the panel's list control shows, asked for as the control asks.
const LIST* console_list(UI_HWND panel) {
    UI_LIST_DESCRIPTION desc{};
    ui_send_message(panel, UI_MSG_LIST_DESCRIBE, kConsoleListId,
                    reinterpret_cast<UI_LPARAM>(&desc));
    return static_cast<const LIST*>(desc.list);
}

// Holds the lock the panel gave its list control for as long as it lives.
class ListLock {
  public:
    explicit ListLock(UI_HWND list) {
        ui_list_get_lock(list, &lock_, &unlock_);
        if (lock_ != nullptr && unlock_ != nullptr)
            lock_();
        else
            unlock_ = nullptr;
    }
    ~ListLock() {
        if (unlock_ != nullptr)
            unlock_();
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

  private:
    UI_LIST_LOCK_FN lock_ = nullptr;
    UI_LIST_LOCK_FN unlock_ = nullptr;
};

void observe(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam, void*) {
    if (message != UI_MSG_LIST_SET_CURRENT || wparam != 1 || lparam == 0)
        return;
    UI_HWND panel = g_panel.load();
    ConsoleMirror* mirror = g_mirror.load();
    if (panel == nullptr || mirror == nullptr || ui_get_parent(window) != panel ||
        ui_get_dlg_ctrl_id(window) != kConsoleListId)
        return;
    console_tap_walk(panel, mirror, false);
}

} // namespace

void console_tap_walk(UI_HWND panel, ConsoleMirror* mirror, bool with_open_line) {
    UI_HWND control = ui_get_dlg_item(panel, kConsoleListId);
    if (control == nullptr || mirror == nullptr)
        return;
    const LIST* list = console_list(panel);
    ConsoleTake take;
    {
        // The newest node the message names may be gone by now (another
        // thread's console call); under the lock the list's own tail is the
        // newest line.
        ListLock lock(control);
        take = mirror->take(list, with_open_line);
    }
    // Handed on without the lock: the console's writer waits for nothing of ours.
    mirror->pass_on(take);
}

void console_tap_install(UI_HWND panel, ConsoleMirror* mirror) {
    if (panel == nullptr || mirror == nullptr) {
        console_tap_remove();
        return;
    }
    g_mirror = mirror;
    g_panel = panel;
    ui_set_message_observer(observe, nullptr);
    console_tap_walk(panel, mirror, false);
}

void console_tap_remove() {
    ui_set_message_observer(nullptr, nullptr);
    UI_HWND panel = g_panel.exchange(nullptr);
    ConsoleMirror* mirror = g_mirror.exchange(nullptr);
    if (panel != nullptr && mirror != nullptr)
        console_tap_walk(panel, mirror, true);
}

} // namespace qhost

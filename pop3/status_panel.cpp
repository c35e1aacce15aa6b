// The status panel's class, creation and window procedure.  It runs on the
// UI thread and talks to the worker only through the flags of g_state.
#include "pop3/status_panel.h"

#include "module/console.h"
#include "module/host_ops.h"
#include "module/module_state.h"
#include "module/poll_wake.h"
#include "module/status_line.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_control.h"
#include "platform/ui/window.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// Room for the text load_string copies; a longer title would be cut at 80 characters, not refused.
constexpr int kTitleSize = 81; // 80 characters and the terminator
constexpr intptr_t kConsoleListOptions = 295;
constexpr int kMinTrackWidth = 300;
constexpr int kMinTrackHeight = 160;

// The list control asks what to show: the console lines, drawn by the
// library's own row procedure.  The moment also refreshes the idle text.
void describe_list(UI_HWND panel, LIST_DESCRIPTION* desc) {
    // Loaded once into a local, so the test and the formatting use the same value even if another
    // thread changes it in between. Zero leaves the status line as it stands.
    long long next = g_state.next_poll.load();
    if (next != 0) {
        char text[64];
        format_idle_text(next, text, sizeof text);
        ui_set_dlg_item_text(panel, PANEL_STATUS, text);
    }
    // Tested after the status line is refreshed, so a message without a record still updates the
    // text.
    if (desc == nullptr) {
        return;
    }
    desc->list = console_lines();
    desc->reserved = 0;
    desc->draw = reinterpret_cast<void*>(&standard_draw);
    desc->options = kConsoleListOptions;
    desc->host_value = g_state.host != nullptr ? host_get_value(HOST_VALUE_LIST_HANDLE) : nullptr;
}

// The low word carries the control id and the high word the notification code. Copy and Pause act
// whatever the code is; Poll now acts on a click alone.
void on_command(UI_HWND panel, UI_WPARAM wparam) {
    unsigned id = UI_LOWORD(wparam);
    unsigned code = UI_HIWORD(wparam);
    if (id == PANEL_COPY_COMMAND) {
        copy_selected_lines(console_lines(), ui_get_dlg_item(panel, PANEL_LIST));
    } else if (id == PANEL_POLL_NOW && code == UI_BN_CLICKED) {
        // The flag is set before the wake, so that a worker roused by it finds the request.
        g_state.poll_now = 1;
        poll_wake();
    } else if (id == PANEL_PAUSE) {
        // A check state other than zero is folded to 1. Poll now is then enabled exactly when
        // Pause is clear.
        uint8_t paused = ui_is_dlg_button_checked(panel, PANEL_PAUSE) != 0 ? 1 : 0;
        g_state.paused = paused;
        ui_enable_dlg_item(panel, PANEL_POLL_NOW, paused == 0 ? 1 : 0);
        poll_wake();
    }
}

void on_host_resize(UI_HWND panel, const UI_HOST_RESIZE* resize) {
    // These cases leave the layout alone. The null test has to stay here, since panel_relayout
    // reads the record without one.
    if (resize == nullptr || resize->layout_code == 1 || resize->state_code == 2) {
        return;
    }
    panel_relayout(panel, resize);
    ui_invalidate_rect(panel, nullptr, 1);
}

} // namespace

// Templates go first: if they are refused, no class is registered and the caller sees 0. It has to
// succeed before create_status_panel, whose template names this class.
int register_panel_class() {
    if (register_dialog_templates(g_state.instance) == 0) {
        return 0;
    }
    UI_WNDCLASS wc{};
    wc.style = 0;
    wc.proc = panel_window_proc;
    wc.class_extra = 0;
    // Windows of this class are dialogs handled by ui_def_dialog_proc, which keeps its own state
    // in these extra bytes.
    wc.window_extra = UI_DLGWINDOWEXTRA;
    wc.instance = g_state.instance;
    wc.icon = 0;
    wc.cursor = ui_load_cursor(nullptr, UI_IDC_ARROW);
    wc.background = UI_COLOR_WINDOW + 1;
    wc.menu_name = nullptr;
    // Must match the class name in template DPC1, or the panel cannot be created from it.
    wc.class_name = "qdlg_dpc";
    return ui_register_class(&wc);
}

// The parent's title is changed before the panel exists, and stays changed if creation then fails.
// The list is added last, because it needs the panel's placeholder control.
UI_HWND create_status_panel(UI_HWND parent) {
    char title[kTitleSize];
    if (load_string(IDS_PANEL_TITLE, title, sizeof title) > 0) {
        ui_set_window_text(parent, title);
    }
    UI_HWND panel = create_dialog_from_template(g_state.instance, "DPC1", parent, nullptr);
    if (panel == nullptr) {
        return nullptr;
    }
    g_state.panel = panel;
    UI_HWND list = list_by_template(panel, PANEL_LIST_PLACE, PANEL_LIST, 1);
    // The worker changes the console list; the list walks it only under the
    // console's own lock.
    ui_list_set_lock(list, console_lock, console_unlock);
    return panel;
}

// The list description and the minimum size are answered here in full. Commands and host resizes
// are acted on and then still passed to the default dialog procedure, as are all other messages.
UI_LRESULT panel_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    switch (message) {
    case UI_MSG_LIST_DESCRIBE:
        describe_list(window, reinterpret_cast<LIST_DESCRIPTION*>(lparam));
        return 0;
    case UI_WM_GETMINMAXINFO:
        if (auto* mmi = reinterpret_cast<UI_MINMAXINFO*>(lparam)) {
            mmi->min_track_size.x = kMinTrackWidth;
            mmi->min_track_size.y = kMinTrackHeight;
        }
        return 0;
    case UI_WM_COMMAND:
        on_command(window, wparam);
        break;
    case UI_MSG_HOST_RESIZE:
        on_host_resize(window, reinterpret_cast<const UI_HOST_RESIZE*>(lparam));
        break;
    default:
        break;
    }
    return ui_def_dialog_proc(window, message, wparam, lparam);
}

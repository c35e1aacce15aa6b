/*
 * Keeps one main window and one panel that fills its client area, both remembered in atomics. The
 * window procedure turns kMsgRunOnUi into a call of the function it points to, and a size message
 * into a new layout, which moves the panel and then tells it how far it grew. The panel is used
 * only when the window passed is the remembered one, so create_main_window has to come before
 * set_main_panel.
 */
#include "host/ui_main_window.h"

#include <algorithm>
#include <atomic>

namespace qhost {

namespace {

// The host's own instance value for its class: any address unique to the host.
char g_host_instance;

std::atomic<UI_HWND> g_main{nullptr};
std::atomic<UI_HWND> g_panel{nullptr};

struct Size {
    int width = 0, height = 0;
};

Size window_size(UI_HWND window) {
    UI_RECT r{};
    ui_get_window_rect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

Size client_size(UI_HWND window) {
    UI_RECT r{};
    ui_get_client_rect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

UI_LRESULT main_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    switch (message) {
    case kMsgRunOnUi:
        if (wparam != 0)
            (*reinterpret_cast<const std::function<void()>*>(wparam))();
        return 1;
    case UI_WM_SIZE:
        layout_main_panel(window);
        return 0;
    case UI_WM_CLOSE:
        // The host's window lasts as long as the host; a stop signal ends both.
        return 0;
    default:
        return ui_def_window_proc(window, message, wparam, lparam);
    }
}

} // namespace

UI_HWND create_main_window(const char* title, int width, int height) {
    UI_WNDCLASS existing{};
    if (!ui_get_class_info(kMainWindowClass, &existing)) {
        UI_WNDCLASS wc{};
        wc.proc = main_window_proc;
        wc.instance = &g_host_instance;
        wc.cursor = ui_load_cursor(nullptr, UI_IDC_ARROW);
        wc.background = UI_COLOR_BTNFACE + 1;
        wc.class_name = kMainWindowClass;
        if (ui_register_class(&wc) == 0)
            return nullptr;
    }
    UI_HWND main = ui_create_window(kMainWindowClass, title, UI_WS_CAPTION | UI_WS_BORDER, 0, 0,
                                    width, height, nullptr, 0, &g_host_instance);
    g_main = main;
    return main;
}

// The message carries the address of work, not a copy, so work has to live until the send returns;
// callers can pass a temporary lambda because the send waits.
void run_on_ui_thread(UI_HWND main_window, const std::function<void()>& work) {
    ui_send_message(main_window, kMsgRunOnUi, reinterpret_cast<UI_WPARAM>(&work), 0);
}

// Ignored unless main_window is the last one created. Nothing is moved here; the caller follows
// with layout_main_panel.
void set_main_panel(UI_HWND main_window, UI_HWND panel) {
    if (main_window == g_main.load())
        g_panel = panel;
}

UI_HOST_RESIZE resize_record(int old_width, int old_height, int new_width, int new_height) {
    UI_HOST_RESIZE record{};
    record.dx = new_width - old_width;
    record.dy = new_height - old_height;
    record.new_width = new_width;
    return record;
}

int layout_main_panel(UI_HWND main_window) {
    UI_HWND panel = main_window == g_main.load() ? g_panel.load() : nullptr;
    if (panel == nullptr || !ui_is_window(panel))
        return 0;
    Size client = client_size(main_window);
    Size now = window_size(panel);
    // An equal size ends here, so a repeated layout sends the panel no empty notification.
    if (client.width == now.width && client.height == now.height)
        return 0;
    ui_move_window(panel, 0, 0, client.width, client.height, 1);
    // Measured again after the move, so the record tells the size the panel really took. From 640
    // by 480 to 800 by 600 it carries dx 160, dy 120 and new_width 800.
    Size moved = window_size(panel);
    UI_HOST_RESIZE record = resize_record(now.width, now.height, moved.width, moved.height);
    ui_send_message(panel, UI_MSG_HOST_RESIZE, 0, reinterpret_cast<UI_LPARAM>(&record));
    return 1;
}

void clamp_to_panel_minimum(UI_HWND main_window, int* width, int* height) {
    UI_HWND panel = main_window == g_main.load() ? g_panel.load() : nullptr;
    if (panel == nullptr)
        return;
    UI_MINMAXINFO info{};
    ui_send_message(panel, UI_WM_GETMINMAXINFO, 0, reinterpret_cast<UI_LPARAM>(&info));
    // The panel's minimum concerns the client area but the wished size is the outer one, so the
    // frame is added: outer 646 by 500 around a client area of 640 by 480 turns a minimum of 300
    // by 200 into 306 by 220.
    Size outer = window_size(main_window), inner = client_size(main_window);
    int frame_w = outer.width - inner.width, frame_h = outer.height - inner.height;
    *width = std::max(*width, info.min_track_size.x + frame_w);
    *height = std::max(*height, info.min_track_size.y + frame_h);
}

} // namespace qhost

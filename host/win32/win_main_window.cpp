/*
 * Builds one top-level window around a panel supplied by the module and runs the message loop for
 * both. Creation copies the module's callbacks into file-level state, which the window procedure
 * reads when sizes, minimum sizes or menu commands arrive. The window must be created and the loop
 * run on the same thread, because GetMessageA retrieves only the calling thread's messages.
 * Destroying the window posts the quit message that ends the loop.
 */
#include "host/win32/win_main_window.h"

#include <algorithm>
#include <atomic>

namespace qhost {

namespace {

WinUiModule g_module;
std::atomic<HWND> g_main{nullptr};
HWND g_panel = nullptr;
bool g_config_open = false;

SIZE window_size(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Sizes the panel to the client area and tells it when its size changed.
void layout_panel(HWND main) {
    // The handle is not cleared when the panel goes away, so IsWindow catches a destroyed one.
    // Sizes that arrive before the panel exists stop at the null test.
    if (g_panel == nullptr || !IsWindow(g_panel))
        return;
    RECT client{};
    GetClientRect(main, &client);
    SIZE before = window_size(g_panel);
    if (before.cx == client.right && before.cy == client.bottom)
        return;
    MoveWindow(g_panel, 0, 0, client.right, client.bottom, TRUE);
    // Measured again because the panel may settle on a size other than the one asked for; the
    // record carries what it really got.
    SIZE after = window_size(g_panel);
    UI_HOST_RESIZE record = win_resize_record(before.cx, before.cy, after.cx, after.cy);
    // SendMessageA returns only after the panel has handled the message, so the record can live on
    // this stack.
    SendMessageA(g_panel, UI_MSG_HOST_RESIZE, 0, reinterpret_cast<LPARAM>(&record));
}

// The panel's minimum tracking size, with the main window's frame around it.
void panel_minimum(HWND main, MINMAXINFO* info) {
    if (g_panel == nullptr)
        return;
    MINMAXINFO panel{};
    // The structure starts zeroed, so a panel that leaves it alone adds no minimum beyond the
    // frame.
    SendMessageA(g_panel, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&panel));
    RECT outer{}, inner{};
    GetWindowRect(main, &outer);
    GetClientRect(main, &inner);
    // A client rectangle starts at 0,0, so right is its width: 816 outside and 800 inside give a
    // frame of 16, and a panel minimum of 300 becomes 316.
    LONG frame_w = (outer.right - outer.left) - inner.right;
    LONG frame_h = (outer.bottom - outer.top) - inner.bottom;
    info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, panel.ptMinTrackSize.x + frame_w);
    info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, panel.ptMinTrackSize.y + frame_h);
}

// The configuration is modal: its loop runs inside this call, on this
// thread, and a second request while it is open is not taken.
void open_configuration() {
    if (g_config_open || g_module.config == nullptr)
        return;
    g_config_open = true;
    int result = g_module.config();
    // Cleared before config_ended runs, so a request made from that callback is taken.
    g_config_open = false;
    if (g_module.config_ended != nullptr)
        g_module.config_ended(result);
}

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        layout_panel(window);
        return 0;
    case WM_GETMINMAXINFO:
        panel_minimum(window, reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kCmdConfigure)
            open_configuration();
        else if (LOWORD(wparam) == kCmdExit)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

HMENU make_menu() {
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kCmdConfigure, "&Configure QuorbinD...");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kCmdExit, "E&xit");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&Module");
    return bar;
}

} // namespace

// Going from 400x300 to 500x280 gives dx 100, dy -20 and new_width 500.
UI_HOST_RESIZE win_resize_record(int old_width, int old_height, int new_width, int new_height) {
    UI_HOST_RESIZE record{};
    record.dx = new_width - old_width;
    record.dy = new_height - old_height;
    record.new_width = new_width;
    return record;
}

HWND create_win_main_window(const WinUiModule& module, int width, int height) {
    g_module = module;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    // Windows expects a system colour given as a class brush to be its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kWinMainClass;
    if (RegisterClassA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    HWND main = CreateWindowExA(0, kWinMainClass, "Quorbin/32", WS_OVERLAPPEDWINDOW, 0, 0, width,
                                height, nullptr, make_menu(), instance, nullptr);
    if (main == nullptr)
        return nullptr;
    g_main = main;
    if (module.create_dialog != nullptr)
        g_panel = static_cast<HWND>(module.create_dialog(main));
    if (g_panel != nullptr) {
        ShowWindow(g_panel, SW_SHOW);
        // Needed here because the panel did not exist while the window was being created.
        layout_panel(main);
    }
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    return main;
}

HWND win_main_window() {
    return g_main;
}

int run_win_main_window() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        // The panel is a modeless dialog: its keys go through the dialog manager.
        if (g_panel != nullptr && IsDialogMessageA(g_panel, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // GetMessageA gives 0 for the quit message, whose wParam is the exit code, and -1 on an error.
    return got == 0 ? static_cast<int>(msg.wParam) : -1;
}

} // namespace qhost

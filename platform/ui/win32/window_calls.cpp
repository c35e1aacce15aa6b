// The window calls that map one to one onto the system's.  The layer's
// records (rectangles, points) have the system's layout, so they pass as
// they are.
#include <atomic>
#include <mutex>

#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

// Turns calls on the layer's opaque handles into the system's ANSI window calls: win() and ui()
// convert the handles, the system does the work, and success comes back as 1 or 0. Null texts are
// replaced by empty strings, and text buffers are checked and emptied before the system fills
// them. The only state kept here is the message observer with its context, behind a mutex:
// ui_set_message_observer stores the pair, and both send calls run observe() before SendMessageA.
// Rectangles and points are passed by casting their pointers, which relies on the sizes checked
// here.
static_assert(sizeof(UI_RECT) == sizeof(RECT) && sizeof(UI_POINT) == sizeof(POINT),
              "rectangles and points are the system's");

namespace {

// Guards the observer and its context as a pair: one must not be read while the other is being
// replaced.
std::mutex g_observer_lock;
UI_MESSAGE_OBSERVER g_observer = nullptr;
void* g_observer_context = nullptr;

} // namespace

namespace qui_win32 {

void observe(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    UI_MESSAGE_OBSERVER observer;
    void* context;
    {
        std::lock_guard<std::mutex> hold(g_observer_lock);
        observer = g_observer;
        context = g_observer_context;
    }
    // Called on the copies, after the lock is released: an observer that sends a message or sets
    // another observer comes back to this mutex, which cannot be locked twice by one thread.
    if (observer != nullptr)
        observer(ui(window), message, wparam, lparam, context);
}

} // namespace qui_win32

extern "C" {

UI_API void ui_set_message_observer(UI_MESSAGE_OBSERVER observer, void* context) {
    std::lock_guard<std::mutex> hold(g_observer_lock);
    g_observer = observer;
    g_observer_context = context;
}

UI_API UI_LRESULT ui_send_message(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                  UI_LPARAM lparam) {
    // The observer goes first because SendMessageA returns only after the window's procedure has
    // handled the message.
    observe(win(window), message, wparam, lparam);
    return SendMessageA(win(window), message, wparam, lparam);
}

UI_API UI_LRESULT ui_send_dlg_item_message(UI_HWND dialog, int id, unsigned message,
                                           UI_WPARAM wparam, UI_LPARAM lparam) {
    // The item is looked up here, not by the system's combined call, so that the observer gets the
    // item's own handle. Without such an item nothing is observed or sent.
    HWND item = GetDlgItem(win(dialog), id);
    if (item == nullptr)
        return 0;
    observe(item, message, wparam, lparam);
    return SendMessageA(item, message, wparam, lparam);
}

UI_API UI_HWND ui_get_dlg_item(UI_HWND dialog, int id) {
    return ui(GetDlgItem(win(dialog), id));
}

UI_API int ui_set_dlg_item_text(UI_HWND dialog, int id, const char* text) {
    return SetDlgItemTextA(win(dialog), id, text != nullptr ? text : "") ? 1 : 0;
}

UI_API int ui_get_dlg_item_text(UI_HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // Leaves an empty string if the item does not exist. Otherwise at most size - 1 bytes are
    // copied: "hello" with size 4 gives "hel" and 3.
    buffer[0] = '\0';
    return static_cast<int>(GetDlgItemTextA(win(dialog), id, buffer, size));
}

UI_API int ui_enable_dlg_item(UI_HWND dialog, int id, int enable) {
    HWND item = GetDlgItem(win(dialog), id);
    if (item == nullptr)
        return 0;
    // EnableWindow returns whether the window was disabled before, not success, so its result is
    // dropped and 1 means that the item exists.
    EnableWindow(item, enable != 0);
    return 1;
}

UI_API int ui_check_dlg_button(UI_HWND dialog, int id, int checked) {
    // The value goes through unchanged, not reduced to 0 or 1, so the third state (2) of a
    // three-state button can be set too.
    return CheckDlgButton(win(dialog), id, static_cast<UINT>(checked)) ? 1 : 0;
}

UI_API int ui_is_dlg_button_checked(UI_HWND dialog, int id) {
    // Returns the button's state, which can be 2 for indeterminate; test for 1 rather than for
    // nonzero.
    return static_cast<int>(IsDlgButtonChecked(win(dialog), id));
}

UI_API UI_COLORREF ui_get_sys_color(int index) {
    return GetSysColor(index);
}

UI_API UI_CURSOR ui_load_cursor(void* instance, int id) {
    return reinterpret_cast<UI_CURSOR>(
        LoadCursorA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(id)));
}

UI_API UI_CURSOR ui_set_cursor(UI_CURSOR cursor) {
    return reinterpret_cast<UI_CURSOR>(SetCursor(reinterpret_cast<HCURSOR>(cursor)));
}

UI_API int ui_destroy_window(UI_HWND window) {
    // The system destroys a window only on the thread that created it; from another thread this
    // gives 0.
    return DestroyWindow(win(window)) ? 1 : 0;
}

UI_API int ui_is_window(UI_HWND window) {
    return window != nullptr && IsWindow(win(window)) ? 1 : 0;
}

UI_API UI_LRESULT ui_def_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                     UI_LPARAM lparam) {
    return DefWindowProcA(win(window), message, wparam, lparam);
}

UI_API UI_HWND ui_get_parent(UI_HWND window) {
    // For a top-level popup window the system gives the owner here, not a parent.
    return ui(GetParent(win(window)));
}

UI_API UI_HWND ui_get_desktop_window(void) {
    return ui(GetDesktopWindow());
}

UI_API int ui_get_dlg_ctrl_id(UI_HWND window) {
    return GetDlgCtrlID(win(window));
}

UI_API uint32_t ui_get_window_style(UI_HWND window) {
    // The system returns a signed LONG; the cast keeps the bits, so a style with the top bit set
    // does not turn negative.
    return static_cast<uint32_t>(GetWindowLongA(win(window), GWL_STYLE));
}

UI_API int ui_get_class_name(UI_HWND window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    return GetClassNameA(win(window), buffer, size);
}

UI_API void* ui_get_window_instance(UI_HWND window) {
    return reinterpret_cast<void*>(GetWindowLongPtrA(win(window), GWLP_HINSTANCE));
}

UI_API int ui_set_window_text(UI_HWND window, const char* text) {
    return SetWindowTextA(win(window), text != nullptr ? text : "") ? 1 : 0;
}

UI_API int ui_get_window_text(UI_HWND window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    return GetWindowTextA(win(window), buffer, size);
}

UI_API int ui_get_window_text_length(UI_HWND window) {
    return GetWindowTextLengthA(win(window));
}

UI_API int ui_enable_window(UI_HWND window, int enable) {
    // Checked first because EnableWindow's own result, the earlier state, cannot tell a bad handle
    // from an enabled window.
    if (!IsWindow(win(window)))
        return 0;
    EnableWindow(win(window), enable != 0);
    return 1;
}

UI_API int ui_is_window_enabled(UI_HWND window) {
    return IsWindowEnabled(win(window)) ? 1 : 0;
}

UI_API int ui_show_window(UI_HWND window, int command) {
    if (!IsWindow(win(window)))
        return 0;
    // ShowWindow returns the earlier visibility, so it is ignored; 1 only says that the handle was
    // a window.
    ShowWindow(win(window), command);
    return 1;
}

UI_API int ui_is_window_visible(UI_HWND window) {
    return IsWindowVisible(win(window)) ? 1 : 0;
}

UI_API int ui_move_window(UI_HWND window, int x, int y, int width, int height, int repaint) {
    return MoveWindow(win(window), x, y, width, height, repaint != 0) ? 1 : 0;
}

UI_API int ui_set_window_pos(UI_HWND window, UI_HWND insert_after, int x, int y, int width,
                             int height, unsigned flags) {
    // The flags pass unchanged, as the UI_SWP_ values equal the system's bits: 0x1 | 0x4 moves the
    // window but keeps its size and stacking order.
    return SetWindowPos(win(window), win(insert_after), x, y, width, height, flags) ? 1 : 0;
}

UI_API int ui_get_window_rect(UI_HWND window, UI_RECT* screen_rect) {
    return screen_rect != nullptr &&
                   GetWindowRect(win(window), reinterpret_cast<RECT*>(screen_rect))
               ? 1
               : 0;
}

UI_API int ui_get_client_rect(UI_HWND window, UI_RECT* rect) {
    return rect != nullptr && GetClientRect(win(window), reinterpret_cast<RECT*>(rect)) ? 1 : 0;
}

UI_API int ui_client_to_screen(UI_HWND window, UI_POINT* point) {
    return point != nullptr && window != nullptr &&
                   ClientToScreen(win(window), reinterpret_cast<POINT*>(point))
               ? 1
               : 0;
}

UI_API int ui_screen_to_client(UI_HWND window, UI_POINT* point) {
    return point != nullptr && window != nullptr &&
                   ScreenToClient(win(window), reinterpret_cast<POINT*>(point))
               ? 1
               : 0;
}

// The desktop is the system's: its size is not ours to set.
UI_API void ui_set_desktop_size(int /*width*/, int /*height*/) {}

UI_API int ui_invalidate_rect(UI_HWND window, const UI_RECT* rect, int erase) {
    // A null rect stays null through the cast and marks the whole client area.
    return InvalidateRect(win(window), reinterpret_cast<const RECT*>(rect), erase != 0) ? 1 : 0;
}

UI_API int ui_update_window(UI_HWND window) {
    return UpdateWindow(win(window)) ? 1 : 0;
}

UI_API intptr_t ui_get_window_long(UI_HWND window, int offset) {
    return GetWindowLongPtrA(win(window), offset);
}

UI_API intptr_t ui_set_window_long(UI_HWND window, int offset, intptr_t value) {
    return SetWindowLongPtrA(win(window), offset, value);
}

UI_API UI_HWND ui_get_focus(void) {
    // The system keeps the focus per message queue, so a call from a thread that does not share
    // the window's queue gives null.
    return ui(GetFocus());
}

UI_API UI_HWND ui_set_focus(UI_HWND window) {
    return ui(SetFocus(win(window)));
}

} // extern "C"

// Messages by number: a send calls the window's procedure (on the UI thread,
// see dispatcher.cpp), after the observer has seen it.
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace qui_impl {

// Delivers messages synchronously: the handle is looked up in the window tree, the observer is
// shown the message, and the answer of the window's procedure goes back to the sender. The
// exported calls wrap this in on_ui, and the dialog-item calls first turn a dialog and an id into
// a child window. A handle or id that finds nothing gives 0 or null. The observer lives in the
// shared tree, so one at a time serves the whole layer.
UI_LRESULT send_now(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    Window* w = find(window);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    // Copied out before the observer runs, so the final call does not read w, which would dangle
    // if the observer destroyed the window.
    UI_WNDPROC proc = w->proc;
    Tree& t = tree();
    if (t.observer != nullptr)
        t.observer(window, message, wparam, lparam, t.observer_context);
    return proc(window, message, wparam, lparam);
}

// The parent gets the control's id and the code packed in wparam and the control's handle in
// lparam. A control with no live parent tells nobody, since handle 0 finds nothing.
void notify_parent(const Window* control, unsigned code) {
    Window* p = find(control->parent);
    if (p == nullptr)
        return;
    send_now(hwnd(p), UI_WM_COMMAND, UI_MAKEWPARAM(control->id, code),
             static_cast<UI_LPARAM>(control->handle));
}

} // namespace qui_impl

using namespace qui_impl;

extern "C" UI_API UI_LRESULT ui_send_message(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                             UI_LPARAM lparam) {
    return on_ui([&] { return send_now(window, message, wparam, lparam); });
}

extern "C" UI_API UI_LRESULT ui_send_dlg_item_message(UI_HWND dialog, int id, unsigned message,
                                                      UI_WPARAM wparam, UI_LPARAM lparam) {
    return on_ui([&]() -> UI_LRESULT {
        Window* c = child_by_id(find(dialog), id);
        return c ? send_now(hwnd(c), message, wparam, lparam) : 0;
    });
}

extern "C" UI_API UI_HWND ui_get_dlg_item(UI_HWND dialog, int id) {
    return on_ui([&] { return hwnd(child_by_id(find(dialog), id)); });
}

extern "C" UI_API int ui_set_dlg_item_text(UI_HWND dialog, int id, const char* text) {
    return on_ui([&] {
        Window* c = child_by_id(find(dialog), id);
        return c ? ui_set_window_text(hwnd(c), text) : 0;
    });
}

extern "C" UI_API int ui_get_dlg_item_text(UI_HWND dialog, int id, char* buffer, int size) {
    // Emptied before the lookup, so a caller reads an empty string when the dialog has no such
    // child.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return on_ui([&] {
        Window* c = child_by_id(find(dialog), id);
        return c ? ui_get_window_text(hwnd(c), buffer, size) : 0;
    });
}

extern "C" UI_API int ui_enable_dlg_item(UI_HWND dialog, int id, int enable) {
    return on_ui([&] {
        Window* c = child_by_id(find(dialog), id);
        if (c == nullptr)
            return 0;
        ui_enable_window(hwnd(c), enable);
        return 1;
    });
}

extern "C" UI_API int ui_check_dlg_button(UI_HWND dialog, int id, int checked) {
    return on_ui([&] {
        Window* c = child_by_id(find(dialog), id);
        if (c == nullptr)
            return 0;
        send_now(hwnd(c), UI_BM_SETCHECK, static_cast<UI_WPARAM>(checked), 0);
        return 1;
    });
}

extern "C" UI_API int ui_is_dlg_button_checked(UI_HWND dialog, int id) {
    return on_ui([&]() -> int {
        Window* c = child_by_id(find(dialog), id);
        return c ? static_cast<int>(send_now(hwnd(c), UI_BM_GETCHECK, 0, 0)) : 0;
    });
}

// Both fields change in one piece of UI work, so a send does not pair a new observer with an old
// context. A null observer turns the observing off.
extern "C" UI_API void ui_set_message_observer(UI_MESSAGE_OBSERVER observer, void* context) {
    on_ui([&] {
        tree().observer = observer;
        tree().observer_context = context;
    });
}

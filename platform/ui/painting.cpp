// Painting: windows are marked invalid and painted when the UI thread has
// nothing else to do, or when a front end asks for a picture.  Only the list
// control draws anything of its own; other windows count their paints.
#include "platform/ui/ui_internal.h"

namespace qui_impl {

void invalidate(Window* w, bool erase) {
    w->invalid = true;
    if (erase)
        ++w->erase_requests;
    changed();
}

void paint_window(Window* w) {
    uintptr_t handle = w->handle;
    w->invalid = false;
    ++w->paints;
    if (w->kind == Kind::list)
        list_paint(w);
    if (Window* again = find(handle))
        send_now(hwnd(again), UI_WM_PAINT, 0, 0);
}

int paint_pending() {
    std::vector<uintptr_t> due;
    for (auto& [h, w] : tree().windows)
        if (w->invalid && !w->destroying)
            due.push_back(h);
    int n = 0;
    for (uintptr_t h : due) {
        Window* w = find(h);
        if (w != nullptr && w->invalid) {
            paint_window(w);
            ++n;
        }
    }
    return n;
}

} // namespace qui_impl

using namespace qui_impl;

extern "C" UI_API int ui_invalidate_rect(UI_HWND window, const UI_RECT* rect, int erase) {
    (void)rect; // a window is always painted whole
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        invalidate(w, erase != 0);
        return 1;
    });
}

extern "C" UI_API int ui_update_window(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        if (w->invalid)
            paint_window(w);
        return 1;
    });
}

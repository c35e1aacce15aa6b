// Window texts, states, styles, extra bytes, focus and cursor.
#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

using namespace qui_impl;

namespace {

// Answers window queries and changes from the layer's own window records instead of the system's.
// Calls that touch a window, the focus or the cursor do their work in a lambda given to on_ui and
// return its result; inside it, find() turns the handle into a record, and an unknown handle ends
// in 0, null or an empty string. Focus and cursor live in the shared tree(), with the focus stored
// as a handle that is looked up again at each use. Changes to text, visibility or enabled state
// call invalidate only when the value differs.
int copy_out(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // One byte is kept for the terminator: "hello" with size 4 copies 3 bytes, "hel", and returns
    // 3.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Tells whether a whole pointer-wide value fits at the offset. With 30 extra bytes and 8-byte
// pointers, 22 is the last good offset (22 + 8 = 30) and 23 is refused. The sign is tested before
// the cast, which would turn a negative offset into a huge one.
bool extra_slot(const Window* w, int offset) {
    return w != nullptr && offset >= 0 &&
           static_cast<size_t>(offset) + sizeof(intptr_t) <= w->extra.size();
}

} // namespace

extern "C" UI_API UI_LRESULT ui_def_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                                UI_LPARAM lparam) {
    (void)wparam;
    (void)lparam;
    // Closing is the one message with a default action; others are ignored and give 0.
    if (message == UI_WM_CLOSE)
        ui_destroy_window(window);
    return 0;
}

extern "C" UI_API UI_HWND ui_get_parent(UI_HWND window) {
    return on_ui([&]() -> UI_HWND {
        Window* w = find(window);
        // A window without a parent gives its owner instead; when it has neither, the lookup ends
        // in null.
        return w ? hwnd(find(w->parent ? w->parent : w->owner)) : nullptr;
    });
}

extern "C" UI_API int ui_get_dlg_ctrl_id(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        return w ? w->id : 0;
    });
}

extern "C" UI_API uint32_t ui_get_window_style(UI_HWND window) {
    return on_ui([&]() -> uint32_t {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        // Visibility and enabled state are kept in fields of their own, so these two bits of the
        // stored style may be out of date: they are masked out and set again from the fields.
        uint32_t s = w->style & ~(UI_WS_VISIBLE | UI_WS_DISABLED);
        return s | (w->visible ? UI_WS_VISIBLE : 0) | (w->enabled ? 0 : UI_WS_DISABLED);
    });
}

extern "C" UI_API int ui_get_class_name(UI_HWND window, char* buffer, int size) {
    return on_ui([&] {
        Window* w = find(window);
        // An unknown window still goes through copy_out, which leaves an empty, terminated string
        // in the buffer.
        return w ? copy_out(w->cls->name, buffer, size) : copy_out("", buffer, size);
    });
}

extern "C" UI_API void* ui_get_window_instance(UI_HWND window) {
    return on_ui([&]() -> void* {
        Window* w = find(window);
        return w ? w->instance : nullptr;
    });
}

extern "C" UI_API int ui_set_window_text(UI_HWND window, const char* text) {
    // Copied before the lambda runs, with null taken as an empty text.
    std::string t = text ? text : "";
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        // Setting the same text again succeeds without a repaint.
        if (w->text != t) {
            w->text = t;
            invalidate(w, false);
        }
        return 1;
    });
}

extern "C" UI_API int ui_get_window_text(UI_HWND window, char* buffer, int size) {
    // Done up front because the lambda does not touch the buffer when the window is unknown.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return on_ui([&] {
        Window* w = find(window);
        return w ? copy_out(w->text, buffer, size) : 0;
    });
}

extern "C" UI_API int ui_get_window_text_length(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        return w ? static_cast<int>(w->text.size()) : 0;
    });
}

extern "C" UI_API int ui_enable_window(UI_HWND window, int enable) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        bool was_disabled = !w->enabled;
        bool now = enable != 0;
        if (w->enabled != now) {
            w->enabled = now;
            // A disabled window must not keep the focus; it goes to no window, not to the next
            // one.
            if (!now && tree().focus == w->handle)
                tree().focus = 0;
            invalidate(w, false);
            // Sent last, when the state is already changed, so the procedure sees the new one. The
            // record is not used after this, as the procedure may do anything to the window, even
            // destroy it.
            send_now(window, UI_WM_ENABLE, now ? 1 : 0, 0);
        }
        // Tells the earlier state, not success: 1 when the window was disabled before the call, 0
        // when it was enabled or is unknown.
        return was_disabled ? 1 : 0;
    });
}

extern "C" UI_API int ui_is_window_enabled(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        return w && w->enabled ? 1 : 0;
    });
}

extern "C" UI_API int ui_show_window(UI_HWND window, int command) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        bool was = w->visible;
        // Only UI_SW_HIDE hides; any other command shows the window.
        bool now = command != UI_SW_HIDE;
        if (was != now) {
            w->visible = now;
            invalidate(w, true);
            // The parent is repainted too, since hiding a child uncovers part of it.
            if (Window* p = find(w->parent))
                invalidate(p, true);
        }
        // The earlier visibility, so 0 also comes from a successful first show.
        return was ? 1 : 0;
    });
}

extern "C" UI_API int ui_is_window_visible(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        return w && is_shown(w) ? 1 : 0;
    });
}

extern "C" UI_API intptr_t ui_get_window_long(UI_HWND window, int offset) {
    return on_ui([&]() -> intptr_t {
        Window* w = find(window);
        if (!extra_slot(w, offset))
            return 0;
        intptr_t v;
        // Copied bytewise because an offset need not be aligned for a pointer-wide value.
        std::memcpy(&v, w->extra.data() + offset, sizeof v);
        return v;
    });
}

extern "C" UI_API intptr_t ui_set_window_long(UI_HWND window, int offset, intptr_t value) {
    return on_ui([&]() -> intptr_t {
        Window* w = find(window);
        if (!extra_slot(w, offset))
            return 0;
        intptr_t old;
        std::memcpy(&old, w->extra.data() + offset, sizeof old);
        std::memcpy(w->extra.data() + offset, &value, sizeof value);
        return old;
    });
}

extern "C" UI_API UI_HWND ui_get_focus(void) {
    return on_ui([] { return hwnd(find(tree().focus)); });
}

extern "C" UI_API UI_HWND ui_set_focus(UI_HWND window) {
    return on_ui([&]() -> UI_HWND {
        UI_HWND before = hwnd(find(tree().focus));
        Window* w = find(window);
        // An unknown handle leaves the focus where it is, while a null one clears it. Null is
        // returned in the first case, but also when nothing had the focus before.
        if (window != nullptr && w == nullptr)
            return nullptr;
        tree().focus = w ? w->handle : 0;
        changed();
        return before;
    });
}

extern "C" UI_API UI_CURSOR ui_load_cursor(void* instance, int id) {
    // The id itself serves as the cursor value, so nothing is loaded and nothing has to be freed.
    if (instance == nullptr && (id == UI_IDC_ARROW || id == UI_IDC_WAIT))
        return id;
    return 0;
}

extern "C" UI_API UI_CURSOR ui_set_cursor(UI_CURSOR cursor) {
    return on_ui([&] {
        // Read before it is overwritten, so a caller can show the wait cursor and later put the
        // old one back.
        UI_CURSOR before = tree().cursor;
        tree().cursor = cursor;
        return before;
    });
}

extern "C" UI_API UI_COLORREF ui_get_sys_color(int index) {
    switch (index) {
    case UI_COLOR_WINDOW:
        return UI_RGB(255, 255, 255);
    case UI_COLOR_WINDOWTEXT:
        return UI_RGB(0, 0, 0);
    case UI_COLOR_HIGHLIGHT:
        // Red sits in the lowest byte: 0, 120, 215 gives 0x00D77800.
        return UI_RGB(0, 120, 215);
    case UI_COLOR_HIGHLIGHTTEXT:
        return UI_RGB(255, 255, 255);
    case UI_COLOR_BTNFACE:
        return UI_RGB(240, 240, 240);
    case UI_COLOR_GRAYTEXT:
        return UI_RGB(109, 109, 109);
    default:
        // An unknown index gives black, the same value as the window text, so the result cannot
        // show an error.
        return UI_RGB(0, 0, 0);
    }
}

// Window rectangles, client areas and coordinate conversion.  Every size is
// kept within 0 .. UI_MAX_COORD and every position within +-UI_MAX_COORD, so
// no caller's arithmetic on them can overflow.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace qui_impl {

// Works out where windows are and moves them. A window's rect is kept relative to its parent's
// client area, so client_origin_on_screen and screen_rect_of call each other up the parent chain
// until no parent is found, and the two point conversions add or subtract the resulting origin.
// Moves and size changes go through place, which clamps, stores, invalidates and lastly sends the
// size message. The exported functions look the handle up inside on_ui and return 0 for a window
// that is not found; the desktop has no Window record and is answered separately.
int clamp_coord(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, -UI_MAX_COORD, UI_MAX_COORD));
}

int clamp_size(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, 0, UI_MAX_COORD));
}

// Rounds to the nearest pixel, with halves going away from zero. The sign is taken off first
// because integer division truncates towards zero: -7 units with base 6 and divisor 4 give (42 +
// 2) / 4 = 11, so -11, the mirror of +7. The divisor must be positive.
int dialog_units(int64_t units, int base, int divisor) {
    int64_t magnitude = ((units < 0 ? -units : units) * base + divisor / 2) / divisor;
    return clamp_coord(units < 0 ? -magnitude : magnitude);
}

int border_of(uint32_t style) {
    return (style & UI_WS_BORDER) ? 1 : 0;
}

// The caption style is two bits, one of them the border bit, so the whole mask is compared: a
// plain border must not count as a caption. A captioned window therefore has a border of 1 as
// well.
int caption_of(uint32_t style) {
    return (style & UI_WS_CAPTION) == UI_WS_CAPTION ? 18 : 0;
}

// The result starts at 0, 0 in the window's own client coordinates. A captioned window of 200 by
// 100 gives 198 by 80: two borders off each dimension and 18 more off the height. A window smaller
// than its frame gets an empty area, not a negative one.
UI_RECT client_rect_of(const Window* w) {
    int b = border_of(w->style);
    int width = w->rect.right - w->rect.left - 2 * b;
    int height = w->rect.bottom - w->rect.top - 2 * b - caption_of(w->style);
    return UI_RECT{0, 0, std::max(0, width), std::max(0, height)};
}

UI_POINT client_origin_on_screen(const Window* w) {
    UI_RECT r = screen_rect_of(w);
    int b = border_of(w->style);
    return UI_POINT{r.left + b, r.top + b + caption_of(w->style)};
}

// With a captioned parent at 100, 50 on the screen, its client area starts at 101, 69, so a child
// whose rect starts at 10, 20 is at 111, 89. A window without a parent is already in screen
// coordinates.
UI_RECT screen_rect_of(const Window* w) {
    UI_POINT origin{0, 0};
    if (const Window* p = find(w->parent))
        origin = client_origin_on_screen(p);
    return UI_RECT{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right,
                   origin.y + w->rect.bottom};
}

// One hidden ancestor hides the whole branch below it, whatever the window's own flag says. A null
// window gives true, since the loop finds nothing hidden, so callers check the handle first.
bool is_shown(const Window* w) {
    for (; w != nullptr; w = find(w->parent))
        if (!w->visible)
            return false;
    return true;
}

// The same climb over the enabled flags: a disabled dialog makes its controls inoperable without
// changing their own flags.
bool is_operable(const Window* w) {
    for (; w != nullptr; w = find(w->parent))
        if (!w->enabled)
            return false;
    return true;
}

namespace {

// Moves and sizes w; sends UI_WM_SIZE when the size changed.
void place(Window* w, int x, int y, int width, int height, bool redraw) {
    // The old size has to be read before rect is overwritten; it decides below whether a size
    // message is due.
    int old_w = w->rect.right - w->rect.left;
    int old_h = w->rect.bottom - w->rect.top;
    x = clamp_coord(x);
    y = clamp_coord(y);
    width = clamp_size(width);
    height = clamp_size(height);
    // The far edges are summed in 64 bits and clamped too, so a window placed close to the limit
    // is cut off there.
    w->rect = UI_RECT{x, y, clamp_coord(int64_t(x) + width), clamp_coord(int64_t(y) + height)};
    changed();
    if (redraw) {
        invalidate(w, true);
        // The parent is painted as well, because a move uncovers part of it.
        if (Window* p = find(w->parent))
            invalidate(p, true);
    }
    // Sent last, when the new rect is already stored, so a handler that asks for the rectangle
    // sees the new one. The handler may also change or destroy windows, so w is not touched after
    // the send.
    if (old_w != width || old_h != height) {
        UI_RECT c = client_rect_of(w);
        // The client size is packed as width in the low 16 bits and height in the high 16: 198 by
        // 80 becomes 0x005000C6.
        send_now(hwnd(w), UI_WM_SIZE, 0,
                 static_cast<UI_LPARAM>((uint32_t(c.right) & 0xFFFF) |
                                        ((uint32_t(c.bottom) & 0xFFFF) << 16)));
    }
}

// Moves w among its siblings to just after the given handle, or to the front when that is 0 or not
// a sibling. With children A, B, C, placing C after A gives A, C, B. A window without a parent has
// no order to change.
void raise(Window* w, uintptr_t after) {
    Window* p = find(w->parent);
    if (p == nullptr)
        return;
    auto& ch = p->children;
    // Removed before the search, so the position found stays valid for the insert, and a window
    // asked to follow itself goes to the front.
    ch.erase(std::remove(ch.begin(), ch.end(), w->handle), ch.end());
    auto pos = ch.begin();
    if (after != 0) {
        auto it = std::find(ch.begin(), ch.end(), after);
        pos = it == ch.end() ? ch.begin() : it + 1;
    }
    ch.insert(pos, w->handle);
    changed();
}

} // namespace

} // namespace qui_impl

using namespace qui_impl;

extern "C" UI_API int ui_move_window(UI_HWND window, int x, int y, int width, int height,
                                     int repaint) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        place(w, x, y, width, height, repaint != 0);
        return 1;
    });
}

extern "C" UI_API int ui_set_window_pos(UI_HWND window, UI_HWND insert_after, int x, int y,
                                        int width, int height, unsigned flags) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        if (!(flags & UI_SWP_NOZORDER))
            raise(w, reinterpret_cast<uintptr_t>(insert_after));
        // A part the flags exclude is filled in from the current rect. With UI_SWP_NOSIZE the size
        // passed on equals the old one, so a window within the limits gets no size message.
        int nx = (flags & UI_SWP_NOMOVE) ? w->rect.left : x;
        int ny = (flags & UI_SWP_NOMOVE) ? w->rect.top : y;
        int nw = (flags & UI_SWP_NOSIZE) ? w->rect.right - w->rect.left : width;
        int nh = (flags & UI_SWP_NOSIZE) ? w->rect.bottom - w->rect.top : height;
        place(w, nx, ny, nw, nh, !(flags & UI_SWP_NOREDRAW));
        return 1;
    });
}

extern "C" UI_API int ui_get_window_rect(UI_HWND window, UI_RECT* screen_rect) {
    if (screen_rect == nullptr)
        return 0;
    return on_ui([&] {
        if (window == ui_get_desktop_window()) {
            *screen_rect = UI_RECT{0, 0, tree().desktop_width, tree().desktop_height};
            return 1;
        }
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        *screen_rect = screen_rect_of(w);
        return 1;
    });
}

extern "C" UI_API int ui_get_client_rect(UI_HWND window, UI_RECT* rect) {
    if (rect == nullptr)
        return 0;
    return on_ui([&] {
        if (window == ui_get_desktop_window()) {
            *rect = UI_RECT{0, 0, tree().desktop_width, tree().desktop_height};
            return 1;
        }
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        *rect = client_rect_of(w);
        return 1;
    });
}

extern "C" UI_API int ui_client_to_screen(UI_HWND window, UI_POINT* point) {
    if (point == nullptr)
        return 0;
    return on_ui([&] {
        // Desktop client coordinates are screen coordinates, so the point stays as it is and the
        // call succeeds.
        if (window == ui_get_desktop_window())
            return 1;
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        UI_POINT o = client_origin_on_screen(w);
        // The caller's point can hold any 32-bit value, so the sum is made in 64 bits and then
        // clamped. A point that hits the limit does not come back unchanged from
        // ui_screen_to_client.
        point->x = clamp_coord(int64_t(point->x) + o.x);
        point->y = clamp_coord(int64_t(point->y) + o.y);
        return 1;
    });
}

extern "C" UI_API int ui_screen_to_client(UI_HWND window, UI_POINT* point) {
    if (point == nullptr)
        return 0;
    return on_ui([&] {
        if (window == ui_get_desktop_window())
            return 1;
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        UI_POINT o = client_origin_on_screen(w);
        point->x = clamp_coord(int64_t(point->x) - o.x);
        point->y = clamp_coord(int64_t(point->y) - o.y);
        return 1;
    });
}

extern "C" UI_API UI_HWND ui_get_desktop_window(void) {
    // A handle no window ever gets: handles start at 0x1000 and step by 4.
    return reinterpret_cast<UI_HWND>(uintptr_t(0x10));
}

extern "C" UI_API void ui_set_desktop_size(int width, int height) {
    on_ui([&] {
        tree().desktop_width = clamp_size(width);
        tree().desktop_height = clamp_size(height);
        changed();
    });
}

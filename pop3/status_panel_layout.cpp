// The panel's layout when the host resizes it: the frame and the list take
// the change, the buttons move with the right edge.  The host's numbers are
// taken in 64 bits and every result is kept within the window layer's bounds,
// so an absurd record moves nothing off into overflow.
#include <algorithm>
#include <cstdint>

#include "platform/ui/window.h"
#include "pop3/status_panel.h"

namespace {

int64_t bounded(int64_t value, int64_t low) {
    return std::clamp<int64_t>(value, low, UI_MAX_COORD);
}

void resize_keeping_place(UI_HWND control, int64_t width, int64_t height) {
    ui_set_window_pos(control, nullptr, 0, 0, static_cast<int>(bounded(width, 0)),
                      static_cast<int>(bounded(height, 0)), UI_SWP_NOMOVE | UI_SWP_NOZORDER);
}

void move_right(UI_HWND button, int64_t dx) {
    UI_RECT r;
    if (!child_rect_in_parent(button, &r)) {
        return;
    }
    ui_set_window_pos(button, nullptr, static_cast<int>(bounded(r.left + dx, 0)), r.top, 0, 0,
                      UI_SWP_NOSIZE | UI_SWP_NOZORDER);
}

} // namespace

int child_rect_in_parent(UI_HWND child, UI_RECT* rect) {
    if (rect == nullptr) {
        return 0;
    }
    *rect = UI_RECT{0, 0, 0, 0};
    UI_RECT window;
    UI_POINT origin{0, 0};
    if (!ui_get_window_rect(child, &window) ||
        !ui_client_to_screen(ui_get_parent(child), &origin)) {
        return 0;
    }
    *rect = UI_RECT{window.left - origin.x, window.top - origin.y, window.right - origin.x,
                    window.bottom - origin.y};
    return 1;
}

void panel_relayout(UI_HWND panel, const UI_HOST_RESIZE* resize) {
    const int64_t dx = bounded(resize->dx, -UI_MAX_COORD);
    const int64_t dy = bounded(resize->dy, -UI_MAX_COORD);
    const int64_t width = bounded(resize->new_width, 0);

    UI_HWND list = ui_get_dlg_item(panel, PANEL_LIST);
    UI_RECT list_place;
    const int64_t margin = child_rect_in_parent(list, &list_place) ? list_place.left : 0;

    UI_RECT client;
    UI_HWND frame = ui_get_dlg_item(panel, PANEL_FRAME);
    if (ui_get_client_rect(frame, &client)) {
        resize_keeping_place(frame, client.right + dx, client.bottom);
    }
    if (ui_get_client_rect(list, &client)) {
        resize_keeping_place(list, width - 2 * margin, client.bottom + dy);
    }
    move_right(ui_get_dlg_item(panel, PANEL_POLL_NOW), dx);
    move_right(ui_get_dlg_item(panel, PANEL_PAUSE), dx);
}

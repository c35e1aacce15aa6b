/*
 * Centres a window by its outer size over the parent's client area, or over the desktop when it
 * has no parent.
 */
#include "config/center_window.h"

#include <algorithm>

namespace {

constexpr int kMinOffset = 5;

} // namespace

void center_window(UI_HWND window) {
    UI_HWND parent = ui_get_parent(window);
    UI_RECT area{};
    ui_get_client_rect(parent != nullptr ? parent : ui_get_desktop_window(), &area);
    UI_RECT own{};
    if (!ui_get_window_rect(window, &own)) {
        return;
    }
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    // An area 800 wide and a window 300 wide give 400 - 150 = 250.
    int left = (area.right - area.left) / 2 - width / 2;
    int top = (area.bottom - area.top) / 2 - height / 2;
    // An owned window is placed on the screen: over its owner's client area.
    if (parent != nullptr && (ui_get_window_style(window) & UI_WS_CHILD) == 0) {
        UI_POINT origin{0, 0};
        ui_client_to_screen(parent, &origin);
        left += origin.x;
        top += origin.y;
    }
    // A window larger than the area would get a negative offset: 400 / 2 - 600 / 2 = -100 becomes
    // 5, so its top left corner stays in view.
    left = std::max(left, kMinOffset);
    top = std::max(top, kMinOffset);
    ui_move_window(window, left, top, width, height, 1);
}

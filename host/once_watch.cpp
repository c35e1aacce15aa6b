/*
 * Takes one reading of the module's status panel and decides whether its status line shows the
 * idle text. look_at_panel reads the button and the line in a single UI-thread call, has
 * is_idle_text judge the line, and returns both with the cycle count its caller read beforehand.
 */
#include "host/once_watch.h"

#include <cctype>
#include <cstring>

#include "host/ui_main_window.h"
#include "platform/ui/ui.h"

namespace qhost {

namespace {

constexpr const char* kIdlePrefix = "Idle, next poll: ";

bool digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

int number(const std::string& text, size_t at, size_t count) {
    return std::stoi(text.substr(at, count));
}

} // namespace

bool is_idle_text(const std::string& text) {
    const size_t prefix = std::strlen(kIdlePrefix);
    if (text.compare(0, prefix, kIdlePrefix) != 0)
        return false;
    // h:mm:ss or hh:mm:ss
    size_t hour_digits = text.size() - prefix == 8 ? 2 : 1;
    // After the prefix, "9:05:00" is 7 characters and gets one hour digit, "19:05:00" is 8 and
    // gets two; any other length fails the size test below, which also keeps the fixed offsets in
    // range.
    size_t at = prefix;
    if (text.size() != at + hour_digits + 6 || !digits(text, at, hour_digits) ||
        text[at + hour_digits] != ':' || !digits(text, at + hour_digits + 1, 2) ||
        text[at + hour_digits + 3] != ':' || !digits(text, at + hour_digits + 4, 2))
        return false;
    // Only one or two checked digits reach number, so std::stoi can neither throw nor overflow.
    return number(text, at, hour_digits) < 24 && number(text, at + hour_digits + 1, 2) < 60 &&
           number(text, at + hour_digits + 4, 2) < 60;
}

PanelLook look_at_panel(UI_HWND main_window, UI_HWND panel, int64_t cycles) {
    PanelLook look;
    look.cycles = cycles;
    run_on_ui_thread(main_window, [&look, panel] {
        UI_HWND button = ui_get_dlg_item(panel, kPollNowId);
        look.poll_enabled = button != nullptr && ui_is_window_enabled(button) != 0;
        char text[128];
        ui_get_dlg_item_text(panel, kStatusLineId, text, sizeof text);
        look.idle_text = is_idle_text(text);
    });
    return look;
}

} // namespace qhost

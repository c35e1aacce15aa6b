/*
 * The two panel functions load the panel handle from g_state once into a local, so that the null
 * test and the write use the same handle.
 */
#include "module/status_line.h"

#include <cstdio>

#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/ui/ui.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

void status_line_set(const char* text) {
    UI_HWND panel = static_cast<UI_HWND>(g_state.panel.load());
    if (panel != nullptr) {
        ui_set_dlg_item_text(panel, PANEL_STATUS, text);
    }
}

void poll_button_enable(bool enable) {
    UI_HWND panel = static_cast<UI_HWND>(g_state.panel.load());
    if (panel != nullptr) {
        ui_enable_dlg_item(panel, PANEL_POLL_NOW, enable ? 1 : 0);
    }
}

void format_idle_text(long long when, char* out, int size) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    qb_local_hms(when, &hour, &minute, &second);
    // At most size bytes are written, terminator included; the string table's format must take
    // three ints in this order.
    std::snprintf(out, static_cast<size_t>(size), string_text(IDS_IDLE_NEXT_POLL), hour, minute,
                  second);
}

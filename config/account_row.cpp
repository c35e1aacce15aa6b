/*
 * Paints one list row straight from the node's entry, so an edited definition shows at the next
 * redraw. The standard setup comes first, then the three column texts, then the focus frame. Cell
 * positions are taken from the header control, which keeps the texts under their headings.
 */
#include "config/account_row.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/account.h"
#include "resources/resource_ids.h"

namespace {

constexpr int kColumns = 3;
constexpr int kHostIndent = 2; // the host column starts two pixels in

std::string column_text(const ACCOUNT_ENTRY& entry, int column) {
    switch (column) {
    case 0: {
        // Besides the host, the 16 spare bytes take the colon and up to 11 characters of port, as
        // in "-2147483648".
        char text[sizeof entry.host + 16];
        // The precision stops the read at the field's end if the host has no terminator.
        std::snprintf(text, sizeof text, "%.*s:%d", static_cast<int>(sizeof entry.host - 1),
                      entry.host, static_cast<int>(entry.port));
        return text;
    }
    case 1:
        return std::string(entry.username, strnlen(entry.username, sizeof entry.username));
    default:
        return std::string(entry.local_user, strnlen(entry.local_user, sizeof entry.local_user));
    }
}

void draw_columns(const ACCOUNT_ENTRY& entry, UI_DC* dc, const UI_RECT* row, UI_HWND owner) {
    UI_HWND header = ui_get_dlg_item(owner, CONFIG_HEADER);
    for (int column = 0; column < kColumns; ++column) {
        UI_RECT cell{};
        ldu_get_drawing_cell(header, column, row, &cell);
        std::string text = column_text(entry, column);
        int x = cell.left + (column == 0 ? kHostIndent : 0);
        // Opaque output fills the cell's background, so a shorter text leaves nothing of a longer
        // one behind.
        ui_dc_ext_text_out(dc, x, cell.top + 1, UI_ETO_CLIPPED | UI_ETO_OPAQUE, &cell, text.c_str(),
                           static_cast<int>(text.size()));
    }
}

} // namespace

void draw_account_row(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                      UI_HWND owner) {
    standard_drawing_setup(dc, row, state);
    if (node == nullptr || node->data == nullptr) {
        return;
    }
    const auto& entry = *static_cast<const ACCOUNT_ENTRY*>(node->data);
    bool grey = (entry.flags & ACCOUNT_DISABLED) != 0;
    UI_COLORREF previous = 0;
    if (grey) {
        // The old colour is kept and put back after drawing, so the grey does not carry over to
        // later output on this dc.
        previous = ui_dc_set_text_color(dc, ui_dc_get_nearest_color(dc, UI_RGB(128, 128, 128)));
    }
    draw_columns(entry, dc, row, owner);
    if (grey) {
        ui_dc_set_text_color(dc, previous);
    }
    // Drawn last, since the opaque cells would paint over it.
    if (node->flags & UI_NODE_FOCUS) {
        ui_dc_draw_focus_rect(dc, row);
    }
}

// Row drawing helpers of the dialog and list library.
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

extern "C" UI_API int standard_drawing_setup(UI_DC* dc, const UI_RECT* row, unsigned state) {
    if (dc == nullptr || row == nullptr)
        return 0;
    bool selected = (state & UI_NODE_SELECTED) != 0;
    ui_dc_set_bk_color(dc, ui_get_sys_color(selected ? UI_COLOR_HIGHLIGHT : UI_COLOR_WINDOW));
    ui_dc_set_text_color(dc,
                         ui_get_sys_color(selected ? UI_COLOR_HIGHLIGHTTEXT : UI_COLOR_WINDOWTEXT));
    ui_dc_set_bk_mode(dc, UI_OPAQUE);
    ui_dc_fill_rect(dc, row, ui_dc_get_bk_color(dc));
    return 1;
}

extern "C" UI_API void standard_draw(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                                     UI_HWND owner) {
    (void)owner;
    if (!standard_drawing_setup(dc, row, state))
        return;
    if (node != nullptr && node->data != nullptr)
        ui_dc_ext_text_out(dc, row->left + 2, row->top + 1, UI_ETO_CLIPPED | UI_ETO_OPAQUE, row,
                           static_cast<const char*>(node->data), -1);
    if (state & UI_NODE_FOCUS)
        ui_dc_draw_focus_rect(dc, row);
}

extern "C" UI_API int ldu_get_drawing_cell(UI_HWND header, int column, const UI_RECT* row,
                                           UI_RECT* cell) {
    if (cell == nullptr)
        return 0;
    *cell = UI_RECT{0, 0, 0, 0};
    if (row == nullptr)
        return 0;
    return on_ui([&] {
        Window* w = find(header);
        if (w == nullptr || column < 0 || column >= int(w->columns.size()))
            return 0;
        int64_t x = row->left;
        for (int i = 0; i < column; ++i)
            x += w->columns[size_t(i)].width;
        int left = clamp_coord(x);
        *cell = UI_RECT{left, row->top,
                        clamp_coord(int64_t(left) + w->columns[size_t(column)].width), row->bottom};
        return 1;
    });
}

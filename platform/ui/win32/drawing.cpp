// Row drawing helpers of the dialog and list library, on the device context
// a list control hands its row procedure.
#include <algorithm>
#include <cstdint>

#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

extern "C" {

UI_API int standard_drawing_setup(UI_DC* dc, const UI_RECT* row, unsigned state) {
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

UI_API void standard_draw(LIST_NODE* node, UI_DC* dc, const UI_RECT* row, unsigned state,
                          UI_HWND /*owner*/) {
    if (!standard_drawing_setup(dc, row, state))
        return;
    if (node != nullptr && node->data != nullptr)
        ui_dc_ext_text_out(dc, row->left + 2, row->top + 1, UI_ETO_CLIPPED | UI_ETO_OPAQUE, row,
                           static_cast<const char*>(node->data), -1);
    if (state & UI_NODE_FOCUS)
        ui_dc_draw_focus_rect(dc, row);
}

UI_API int ldu_get_drawing_cell(UI_HWND header, int column, const UI_RECT* row, UI_RECT* cell) {
    if (cell == nullptr)
        return 0;
    *cell = UI_RECT{0, 0, 0, 0};
    const std::vector<Column>* columns = header_columns(win(header));
    if (row == nullptr || columns == nullptr || column < 0 || column >= int(columns->size()))
        return 0;
    int64_t x = row->left;
    for (int i = 0; i < column; ++i)
        x += (*columns)[size_t(i)].width;
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, -UI_MAX_COORD, UI_MAX_COORD));
    };
    *cell = UI_RECT{clamp(x), row->top, clamp(x + (*columns)[size_t(column)].width), row->bottom};
    return 1;
}

} // extern "C"

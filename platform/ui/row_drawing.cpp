// The standard row drawing of the dialog and list library: the same for
// every back end, since it only speaks to the layer's device context.
#include "platform/ui/list_control.h"
#include "platform/ui/window.h"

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
                                     UI_HWND /*owner*/) {
    if (!standard_drawing_setup(dc, row, state))
        return;
    if (node != nullptr && node->data != nullptr)
        ui_dc_ext_text_out(dc, row->left + 2, row->top + 1, UI_ETO_CLIPPED | UI_ETO_OPAQUE, row,
                           static_cast<const char*>(node->data), -1);
    if (state & UI_NODE_FOCUS)
        ui_dc_draw_focus_rect(dc, row);
}

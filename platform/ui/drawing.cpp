// The cells of a row, from the header control's columns.
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

extern "C" UI_API int ldu_get_drawing_cell(UI_HWND header, int column, const UI_RECT* row,
                                           UI_RECT* cell) {
    if (cell == nullptr)
        return 0;
    *cell = UI_RECT{0, 0, 0, 0};
    if (row == nullptr)
        return 0;
    return on_ui([&] {
        Window* w = find(header);
        return w == nullptr ? 0 : qui_common::column_cell(w->columns, column, *row, cell);
    });
}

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

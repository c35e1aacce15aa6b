// The cells of a row, from the columns a header control of ours keeps.
#include <algorithm>
#include <cstdint>

#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

extern "C" {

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

// The cells of a row, from the columns a header control of ours keeps.
#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

extern "C" {

UI_API int ldu_get_drawing_cell(UI_HWND header, int column, const UI_RECT* row, UI_RECT* cell) {
    if (cell == nullptr)
        return 0;
    *cell = UI_RECT{0, 0, 0, 0};
    const std::vector<Column>* columns = header_columns(win(header));
    if (row == nullptr || columns == nullptr)
        return 0;
    return qui_common::column_cell(*columns, column, *row, cell);
}

} // extern "C"

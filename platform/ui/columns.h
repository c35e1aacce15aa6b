// The columns a list's template names ("Title,width,flags;...") and the
// cells they cut a row into: plain text and arithmetic, the same for every
// back end.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace qui_common {

struct Column {
    std::string title;
    // Dialog units as parsed; pixels once the back end has converted them.
    int width = 0;
    int flags = 0;
};

// Entries without a title or with an unreadable width (or one outside
// 0 .. UI_MAX_COORD) are left out.
std::vector<Column> parse_columns(const std::string& text);

// The cell of a column in a row: the widths of the columns before it added
// to the row's left edge, kept within +-UI_MAX_COORD.  1, or 0 with an empty
// cell when there is no such column.
int column_cell(const std::vector<Column>& columns, int column, const UI_RECT& row, UI_RECT* cell);

} // namespace qui_common

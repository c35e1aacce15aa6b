// No system call here: both back ends compile this file.
#include "platform/ui/columns.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qui_common {
namespace {

// Takes 64 bits so that callers can add coordinates first and narrow the sum only once it is in
// range.
int clamp_coord(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, -UI_MAX_COORD, UI_MAX_COORD));
}

} // namespace

// "Name,40,1;,20;Size,x;Date,30" gives Name with width 40 and flags 1, and Date with width 30 and
// flags 0; the two entries between are dropped.
std::vector<Column> parse_columns(const std::string& text) {
    std::vector<Column> columns;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        // Moves on before the checks below, so that each continue goes to the next entry instead
        // of repeating this one.
        start = end + 1;
        size_t c1 = entry.find(',');
        if (c1 == std::string::npos || c1 == 0)
            continue;
        size_t c2 = entry.find(',', c1 + 1);
        std::string width =
            entry.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        char* stop = nullptr;
        long units = std::strtol(width.c_str(), &stop, 10);
        // strtol leaves stop at the start when it finds no number; characters after the digits are
        // tolerated, so "40px" counts as 40.
        if (stop == width.c_str() || units < 0 || units > UI_MAX_COORD)
            continue;
        Column col;
        col.title = entry.substr(0, c1);
        col.width = static_cast<int>(units);
        if (c2 != std::string::npos)
            col.flags = static_cast<int>(std::strtol(entry.c_str() + c2 + 1, nullptr, 10));
        columns.push_back(col);
    }
    return columns;
}

int column_cell(const std::vector<Column>& columns, int column, const UI_RECT& row, UI_RECT* cell) {
    *cell = UI_RECT{0, 0, 0, 0};
    if (column < 0 || column >= int(columns.size()))
        return 0;
    int64_t x = row.left;
    for (int i = 0; i < column; ++i)
        x += columns[size_t(i)].width;
    // With row.left 10 and widths 40 and 30, column 1 spans 50 to 80. The right edge is measured
    // from the clamped left one.
    int left = clamp_coord(x);
    *cell = UI_RECT{left, row.top, clamp_coord(int64_t(left) + columns[size_t(column)].width),
                    row.bottom};
    return 1;
}

} // namespace qui_common

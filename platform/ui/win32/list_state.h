// What a list control of the Windows back end keeps: the description its
// parent gave, the lock pair, the first row shown and the nodes it remembers.
// Only the list's own thread touches it, in the list's procedure; the nodes
// remembered are compared with the nodes of a walk, never followed.
#pragma once

#include <vector>

#include "platform/ui/list_rows.h"
#include "platform/ui/win32/win32_ui.h"

namespace qui_win32 {

struct ListState : qui_common::ListRows {
    int build_options = 0;
    bool framed = false;
    // The last walk: node count and each node's bits.
    std::vector<unsigned> row_states;
};

ListState* list_state(HWND list);

// Asks the parent for the description (message 1611).
void list_request_description(HWND list);
void list_paint(HWND list);
void list_update_scroll(HWND list);

// Input on a row (index from the list's head): selection by the click's
// modifiers (MK_SHIFT, MK_CONTROL), focus; the node clicked, or null.
const LIST_NODE* list_click_row(HWND list, int row, WPARAM modifiers);
// The row under a client-area y position, or -1.
int list_row_at(HWND list, int y);
void list_scroll_to(HWND list, int top);
int list_visible_rows(HWND list);

} // namespace qui_win32

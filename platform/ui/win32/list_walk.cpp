// Walks of the list a list control shows: painting into the window's device
// context and input on rows.  Each walk holds the owner's lock from its first
// node to its last; remembered nodes are looked up among the walked ones and
// forgotten when absent.
#include <algorithm>

#include "platform/ui/list_rows.h"
#include "platform/ui/win32/list_state.h"

namespace qui_win32 {
namespace {

using qui_common::clamp_top;
using qui_common::collect;
using qui_common::OwnerLock;

// Turns the owner's nodes into painted rows, selection changes and scroll state. A paint first
// refreshes the description from the parent, then walks the nodes, draws the rows in view and
// leaves every node's bits in row_states. The scroll functions work from that copy and so need no
// lock, while a click walks the nodes afresh and renews the copy.
void remember_states(ListState& s, const std::vector<LIST_NODE*>& nodes) {
    s.row_states.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        s.row_states[i] = nodes[i]->flags & (UI_NODE_SELECTED | UI_NODE_FOCUS);
}

struct RowPainter {
    UI_LIST_DRAW_FN draw;
    UI_HWND owner;
    RECT client;
    HDC hdc;
    UI_DC* dc;

    void row(LIST_NODE* node, int slot) const {
        UI_RECT r{0, slot * kRowHeight, client.right, (slot + 1) * kRowHeight};
        // The draw procedure may change colours, font or clipping; saving and restoring around it
        // keeps that out of the next row. The slot counts from the top of the window, not from the
        // list's head.
        int saved = SaveDC(hdc);
        IntersectClipRect(hdc, r.left, r.top, r.right, std::min<LONG>(r.bottom, client.bottom));
        draw(node, dc, &r, node->flags & (UI_NODE_SELECTED | UI_NODE_FOCUS), owner);
        RestoreDC(hdc, saved);
    }
};

} // namespace

int list_visible_rows(HWND list) {
    RECT c{};
    GetClientRect(list, &c);
    // Rounds up, so a row only partly in view counts. If kRowHeight were 16, a client height of
    // 100 would give 115 / 16 = 7: six whole rows and one cut off.
    return (c.bottom + kRowHeight - 1) / kRowHeight;
}

int list_row_at(HWND list, int y) {
    ListState* s = list_state(list);
    if (s == nullptr || y < 0)
        return -1;
    // Not limited to the rows that exist: a point below the last row gives an index past the end,
    // which list_click_row passes on to click_row.
    return s->top + y / kRowHeight;
}

void list_request_description(HWND list) {
    ListState* s = list_state(list);
    HWND parent = GetParent(list);
    if (s == nullptr || parent == nullptr)
        return;
    // Zeroed first, so a parent that does not answer leaves null fields, for which list_paint uses
    // standard_draw and the parent window.
    UI_LIST_DESCRIPTION desc{};
    SendMessageA(parent, UI_MSG_LIST_DESCRIBE, static_cast<WPARAM>(GetDlgCtrlID(list)),
                 reinterpret_cast<LPARAM>(&desc));
    // Looked up again because the parent runs its own code during the send and may have destroyed
    // the list.
    if ((s = list_state(list)) != nullptr)
        s->desc = desc;
}

void list_paint(HWND list) {
    // Done before the owner's lock is taken, so the parent's handler does not run inside a walk.
    list_request_description(list);
    ListState* s = list_state(list);
    PAINTSTRUCT ps;
    // Called even when there is no state: an update region that is never validated would bring
    // WM_PAINT back again and again.
    HDC hdc = BeginPaint(list, &ps);
    if (s == nullptr || hdc == nullptr) {
        EndPaint(list, &ps);
        return;
    }
    HWND parent = GetParent(list);
    RECT client{};
    GetClientRect(list, &client);
    HGDIOBJ old_font = nullptr;
    if (auto font = reinterpret_cast<HFONT>(SendMessageA(parent, WM_GETFONT, 0, 0)))
        old_font = SelectObject(hdc, font);
    UI_DC* dc = dc_wrap(hdc);
    auto draw = s->desc.draw ? reinterpret_cast<UI_LIST_DRAW_FN>(s->desc.draw) : standard_draw;
    RowPainter painter{draw, s->desc.window ? static_cast<UI_HWND>(s->desc.window) : ui(parent),
                       client, hdc, dc};
    int visible = list_visible_rows(list);
    int drawn = 0;
    if (dc != nullptr) {
        OwnerLock lock(*s);
        std::vector<LIST_NODE*> nodes = qui_common::walk_for_drawing(*s, visible);
        // With 10 nodes, top 7 and 5 visible rows the end is min(10, 12) = 10: nodes 7 to 9 go to
        // slots 0 to 2, and the area from 3 * kRowHeight down is filled below.
        int end = std::min(int(nodes.size()), s->top + visible);
        for (int i = s->top; i < end; ++i)
            painter.row(nodes[size_t(i)], drawn++);
        remember_states(*s, nodes);
    }
    RECT rest{0, drawn * kRowHeight, client.right, client.bottom};
    if (rest.top < rest.bottom)
        FillRect(hdc, &rest, GetSysColorBrush(COLOR_WINDOW));
    dc_release(dc);
    if (old_font != nullptr)
        SelectObject(hdc, old_font);
    EndPaint(list, &ps);
    list_update_scroll(list);
}

void list_update_scroll(HWND list) {
    ListState* s = list_state(list);
    if (s == nullptr)
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range includes its last value, so 20 rows give 0 to 19; an empty list stays at 0.
    si.nMax = std::max(0, int(s->row_states.size()) - 1);
    // The same page as on_vscroll uses, so the thumb's size agrees with how far a page click
    // moves.
    si.nPage = static_cast<UINT>(std::max(1, list_visible_rows(list) - 1));
    si.nPos = s->top;
    SetScrollInfo(list, SB_VERT, &si, TRUE);
}

const LIST_NODE* list_click_row(HWND list, int row, WPARAM modifiers) {
    ListState* s = list_state(list);
    if (s == nullptr)
        return nullptr;
    int visible = list_visible_rows(list);
    LIST_NODE* target = nullptr;
    {
        OwnerLock lock(*s);
        std::vector<LIST_NODE*> nodes = collect(*s);
        target = qui_common::click_row(*s, nodes, row, (modifiers & MK_SHIFT) != 0,
                                       (modifiers & MK_CONTROL) != 0, visible);
        // Without a target the copy in row_states stays as it was and no repaint is asked for.
        if (target == nullptr)
            return nullptr;
        remember_states(*s, nodes);
    }
    InvalidateRect(list, nullptr, FALSE);
    return target;
}

void list_scroll_to(HWND list, int top) {
    ListState* s = list_state(list);
    if (s == nullptr)
        return;
    // Stored unchecked and put right by the next line, against the row count of the last walk;
    // callers may pass values outside the list.
    s->top = top;
    clamp_top(*s, int(s->row_states.size()), list_visible_rows(list));
    InvalidateRect(list, nullptr, FALSE);
    list_update_scroll(list);
}

} // namespace qui_win32

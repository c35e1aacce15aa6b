// Walks of the list a list control shows: drawing and row input.  Each walk
// holds the owner's lock from its first node to its last; remembered nodes
// are looked up among the walked ones and forgotten when absent.
#include <algorithm>

#include "platform/ui/list_rows.h"
#include "platform/ui/ui_internal.h"

namespace qui_impl {
namespace {

using qui_common::clamp_top;
using qui_common::collect;
using qui_common::focus_index;
using qui_common::OwnerLock;

// Paints the list and applies clicks and scrolling to it. A paint asks the parent for a fresh
// description, walks the nodes under the owner's lock, draws the rows in view and stores a
// snapshot of them with the recorded drawing operations. Clicks and scrolling walk the same list
// under the same lock, change the selection or the top row, and invalidate the window so that the
// next paint shows it. Rows in view are counted rounding up, so a client height of 40 holds three
// rows of 16, the last one cut off.
int visible_rows(const Window* w) {
    UI_RECT c = client_rect_of(w);
    return (c.bottom + UI_LIST_ROW_HEIGHT - 1) / UI_LIST_ROW_HEIGHT;
}

// Settled once before the walk, so that drawing a row needs no window lookup.
struct DrawTarget {
    UI_LIST_DRAW_FN draw;
    UI_HWND owner;
    UI_RECT client;
};

qui::ListRowSnapshot draw_row(UI_DC* dc, const DrawTarget& t, LIST_NODE* node, int index,
                              int slot) {
    // The procedure gets the full row and the clip cuts it at the client's bottom edge: with a
    // client height of 40, slot 2 is 32 to 48 but draws only to 40.
    UI_RECT row{0, slot * UI_LIST_ROW_HEIGHT, t.client.right, (slot + 1) * UI_LIST_ROW_HEIGHT};
    UI_RECT clip{row.left, row.top, row.right, std::min(row.bottom, t.client.bottom)};
    ui_dc_set_clip_rect(dc, &clip);
    // The device context collects the operations of all rows; this mark lets the snapshot take
    // just the texts this row adds.
    size_t first = dc_op_count(dc);
    t.draw(node, dc, &row, node->flags & (UI_NODE_SELECTED | UI_NODE_FOCUS), t.owner);
    qui::ListRowSnapshot snap;
    snap.index = index;
    snap.rect = row;
    snap.selected = (node->flags & UI_NODE_SELECTED) != 0;
    snap.focus = (node->flags & UI_NODE_FOCUS) != 0;
    const auto& ops = ui_dc_ops(dc);
    for (size_t i = first; i < ops.size(); ++i)
        if (ops[i].kind == UiDrawKind::text)
            snap.texts.push_back(ops[i].text);
    return snap;
}

} // namespace

void list_paint(Window* w) {
    uintptr_t handle = w->handle;
    // Sent before the lock is taken, so the parent may take its own lock while answering. Its
    // handler may also destroy the list, so w is looked up again.
    list_request_description(w);
    w = find(handle);
    if (w == nullptr)
        return;
    ListState& s = *w->list;
    // A description without a procedure is drawn by standard_draw, and one without an owner window
    // names the list's parent.
    DrawTarget t{s.desc.draw ? reinterpret_cast<UI_LIST_DRAW_FN>(s.desc.draw) : standard_draw,
                 s.desc.window ? static_cast<UI_HWND>(s.desc.window) : hwnd(find(w->parent)),
                 client_rect_of(w)};
    int visible = visible_rows(w);
    UI_DC* dc = ui_dc_create();
    if (dc == nullptr)
        return;
    std::vector<qui::ListRowSnapshot> rows;
    std::vector<LIST_NODE*> nodes;
    {
        // Held through the drawing as well as the walk, because the row procedures read the nodes.
        OwnerLock lock(s);
        nodes = qui_common::walk_for_drawing(s, visible);
        int end = std::min(int(nodes.size()), s.top + visible);
        for (int i = s.top; i < end; ++i)
            rows.push_back(draw_row(dc, t, nodes[size_t(i)], i, i - s.top));
        s.current_index = focus_index(nodes);
    }
    ui_dc_set_clip_rect(dc, nullptr);
    // Outside the lock the node pointers are no longer followed; just their number is used.
    s.count = static_cast<int>(nodes.size());
    s.rows = std::move(rows);
    s.ops = dc_take_ops(dc);
    ui_dc_destroy(dc);
    changed();
}

// A row outside the list gives bad_row and changes nothing. The node stored in clicked is no
// longer protected once this returns, as the lock ends with the inner block.
qui::InputError list_click_row(Window* w, int row, unsigned modifiers, const LIST_NODE** clicked) {
    ListState& s = *w->list;
    int visible = visible_rows(w);
    {
        OwnerLock lock(s);
        LIST_NODE* target = qui_common::click_row(s, collect(s), row, modifiers & qui::mod_shift,
                                                  modifiers & qui::mod_ctrl, visible);
        if (target == nullptr)
            return qui::InputError::bad_row;
        if (clicked)
            *clicked = target;
    }
    invalidate(w, false);
    return qui::InputError::ok;
}

qui::InputError list_scroll(Window* w, int top) {
    ListState& s = *w->list;
    int count;
    {
        OwnerLock lock(s);
        count = static_cast<int>(collect(s).size());
    }
    // An empty list accepts top 0 and nothing else.
    if (top < 0 || top >= std::max(1, count))
        return qui::InputError::bad_value;
    s.top = top;
    // A valid row too near the end is accepted but pulled back: with 30 rows and 10 visible, 25
    // becomes 20.
    clamp_top(s, count, visible_rows(w));
    invalidate(w, false);
    return qui::InputError::ok;
}

} // namespace qui_impl

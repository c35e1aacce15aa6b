// Walks of the list a list control shows: drawing and row input.  Each walk
// holds the owner's lock from its first node to its last; remembered nodes
// are looked up among the walked ones and forgotten when absent.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace qui_impl {
namespace {

// Far beyond any list a control shows; stops a walk of a list gone circular.
constexpr int kMaxWalk = 1000000;

class OwnerLock {
  public:
    explicit OwnerLock(const ListState& s) : unlock_(s.unlock) {
        if (s.lock)
            s.lock();
    }
    ~OwnerLock() {
        if (unlock_)
            unlock_();
    }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

  private:
    UI_LIST_LOCK_FN unlock_;
};

std::vector<LIST_NODE*> collect(const ListState& s) {
    std::vector<LIST_NODE*> nodes;
    auto* list = static_cast<const LIST*>(s.desc.list);
    if (list == nullptr)
        return nodes;
    for (LIST_NODE* n = list->head; n != nullptr && int(nodes.size()) < kMaxWalk; n = n->next)
        nodes.push_back(n);
    return nodes;
}

int index_of(const std::vector<LIST_NODE*>& nodes, const LIST_NODE* node) {
    if (node == nullptr)
        return -1;
    auto it = std::find(nodes.begin(), nodes.end(), node);
    return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

int visible_rows(const Window* w) {
    UI_RECT c = client_rect_of(w);
    return (c.bottom + UI_LIST_ROW_HEIGHT - 1) / UI_LIST_ROW_HEIGHT;
}

void clamp_top(ListState& s, int count, int visible) {
    s.top = std::clamp(s.top, 0, std::max(0, count - std::max(visible, 1)));
}

void show_row(ListState& s, int index, int visible) {
    if (index < s.top)
        s.top = index;
    else if (visible > 0 && index >= s.top + visible)
        s.top = index - visible + 1;
}

void set_focus_node(const std::vector<LIST_NODE*>& nodes, LIST_NODE* focus) {
    for (LIST_NODE* n : nodes)
        n->flags = static_cast<uint16_t>(n == focus ? (n->flags | UI_NODE_FOCUS)
                                                    : (n->flags & ~UI_NODE_FOCUS));
}

// Drops remembered nodes that are gone and applies a pending "make current".
void resolve(ListState& s, const std::vector<LIST_NODE*>& nodes, int visible) {
    int cur = index_of(nodes, s.current);
    if (cur < 0)
        s.current = nullptr;
    if (index_of(nodes, s.anchor) < 0)
        s.anchor = nullptr;
    if (s.focus_pending && cur >= 0) {
        set_focus_node(nodes, nodes[size_t(cur)]);
        show_row(s, cur, visible);
    }
    s.focus_pending = false;
}

int focus_index(const std::vector<LIST_NODE*>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->flags & UI_NODE_FOCUS)
            return static_cast<int>(i);
    return -1;
}

void select_range(const std::vector<LIST_NODE*>& nodes, int from, int to, bool keep) {
    int lo = std::min(from, to), hi = std::max(from, to);
    for (int i = 0; i < int(nodes.size()); ++i) {
        LIST_NODE* n = nodes[size_t(i)];
        bool in = i >= lo && i <= hi;
        if (in)
            n->flags |= UI_NODE_SELECTED;
        else if (!keep)
            n->flags = static_cast<uint16_t>(n->flags & ~UI_NODE_SELECTED);
    }
}

struct DrawTarget {
    UI_LIST_DRAW_FN draw;
    UI_HWND owner;
    UI_RECT client;
};

qui::ListRowSnapshot draw_row(UI_DC* dc, const DrawTarget& t, LIST_NODE* node, int index,
                              int slot) {
    UI_RECT row{0, slot * UI_LIST_ROW_HEIGHT, t.client.right, (slot + 1) * UI_LIST_ROW_HEIGHT};
    UI_RECT clip{row.left, row.top, row.right, std::min(row.bottom, t.client.bottom)};
    ui_dc_set_clip_rect(dc, &clip);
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
    list_request_description(w);
    w = find(handle);
    if (w == nullptr)
        return;
    ListState& s = *w->list;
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
        OwnerLock lock(s);
        nodes = collect(s);
        resolve(s, nodes, visible);
        clamp_top(s, int(nodes.size()), visible);
        int end = std::min(int(nodes.size()), s.top + visible);
        for (int i = s.top; i < end; ++i)
            rows.push_back(draw_row(dc, t, nodes[size_t(i)], i, i - s.top));
        s.current_index = focus_index(nodes);
    }
    ui_dc_set_clip_rect(dc, nullptr);
    s.count = static_cast<int>(nodes.size());
    s.rows = std::move(rows);
    s.ops = dc_take_ops(dc);
    ui_dc_destroy(dc);
    changed();
}

qui::InputError list_click_row(Window* w, int row, unsigned modifiers, const LIST_NODE** clicked) {
    ListState& s = *w->list;
    int visible = visible_rows(w);
    {
        OwnerLock lock(s);
        std::vector<LIST_NODE*> nodes = collect(s);
        if (row < 0 || row >= int(nodes.size()))
            return qui::InputError::bad_row;
        resolve(s, nodes, visible);
        LIST_NODE* target = nodes[size_t(row)];
        bool ctrl = modifiers & qui::mod_ctrl;
        if (modifiers & qui::mod_shift) {
            int a = index_of(nodes, s.anchor);
            select_range(nodes, a < 0 ? row : a, row, ctrl);
            if (a < 0)
                s.anchor = target;
        } else if (ctrl) {
            target->flags ^= UI_NODE_SELECTED;
            s.anchor = target;
        } else {
            select_range(nodes, row, row, false);
            s.anchor = target;
        }
        set_focus_node(nodes, target);
        s.current = target;
        show_row(s, row, visible);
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
    if (top < 0 || top >= std::max(1, count))
        return qui::InputError::bad_value;
    s.top = top;
    clamp_top(s, count, visible_rows(w));
    invalidate(w, false);
    return qui::InputError::ok;
}

} // namespace qui_impl

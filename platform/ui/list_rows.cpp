// No system call here: both back ends compile this file.
#include "platform/ui/list_rows.h"

#include <algorithm>
#include <cstdint>

namespace qui_common {
namespace {

// Far beyond any list a control shows; stops a walk of a list gone circular.
constexpr int kMaxWalk = 1000000;

// Scrolls by the least that brings index into view. With top 5 and 10 rows visible, index 3 makes
// top 3, index 14 changes nothing and index 15 makes top 6. With no visible rows it can still move
// up, but not down.
void show_row(ListRows& s, int index, int visible) {
    if (index < s.top)
        s.top = index;
    else if (visible > 0 && index >= s.top + visible)
        s.top = index - visible + 1;
}

// Clears the bit on all other nodes in the same pass, so at most one walked node has the focus. A
// null focus clears it everywhere.
void set_focus_node(const std::vector<LIST_NODE*>& nodes, LIST_NODE* focus) {
    for (LIST_NODE* n : nodes)
        n->flags = static_cast<uint16_t>(n == focus ? (n->flags | UI_NODE_FOCUS)
                                                    : (n->flags & ~UI_NODE_FOCUS));
}

// The ends are inclusive and may come in either order: 5 to 2 selects rows 2 to 5. With keep, rows
// outside the range stay as they are; without it they are deselected.
void select_range(const std::vector<LIST_NODE*>& nodes, int from, int to, bool keep) {
    int lo = std::min(from, to), hi = std::max(from, to);
    for (int i = 0; i < int(nodes.size()); ++i) {
        LIST_NODE* n = nodes[size_t(i)];
        if (i >= lo && i <= hi)
            n->flags |= UI_NODE_SELECTED;
        else if (!keep)
            n->flags = static_cast<uint16_t>(n->flags & ~UI_NODE_SELECTED);
    }
}

// Drops remembered nodes that are gone and applies a pending "make current".
void resolve(ListRows& s, const std::vector<LIST_NODE*>& nodes, int visible) {
    int cur = index_of(nodes, s.current);
    if (cur < 0)
        s.current = nullptr;
    if (index_of(nodes, s.anchor) < 0)
        s.anchor = nullptr;
    if (s.focus_pending && cur >= 0) {
        set_focus_node(nodes, nodes[size_t(cur)]);
        show_row(s, cur, visible);
    }
    // Dropped even when the node was not found, so a request lasts for one walk and cannot catch a
    // node added later.
    s.focus_pending = false;
}

} // namespace

// The unlock function is copied at the start, so the destructor releases with the partner of the
// lock taken here even if the list's pair is changed meanwhile.
OwnerLock::OwnerLock(const ListRows& s) : unlock_(s.unlock) {
    if (s.lock)
        s.lock();
}

OwnerLock::~OwnerLock() {
    if (unlock_)
        unlock_();
}

// A null list gives no nodes. A circular one gives its nodes over and over up to kMaxWalk entries,
// so the walk still ends.
std::vector<LIST_NODE*> collect(const ListRows& s) {
    std::vector<LIST_NODE*> nodes;
    auto* list = static_cast<const LIST*>(s.desc.list);
    if (list == nullptr)
        return nodes;
    for (LIST_NODE* n = list->head; n != nullptr && int(nodes.size()) < kMaxWalk; n = n->next)
        nodes.push_back(n);
    return nodes;
}

// Compares addresses without reading through node, so a pointer to a freed node can be passed in.
// Null and absent nodes both give -1.
int index_of(const std::vector<LIST_NODE*>& nodes, const LIST_NODE* node) {
    if (node == nullptr)
        return -1;
    auto it = std::find(nodes.begin(), nodes.end(), node);
    return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

int focus_index(const std::vector<LIST_NODE*>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->flags & UI_NODE_FOCUS)
            return static_cast<int>(i);
    return -1;
}

// Keeps the last page full: 30 rows with 10 visible allow a top of 0 to 20, and 5 rows allow only
// 0. A visible count below 1 is taken as 1, so the top stays on a row.
void clamp_top(ListRows& s, int count, int visible) {
    s.top = std::clamp(s.top, 0, std::max(0, count - std::max(visible, 1)));
}

std::vector<LIST_NODE*> walk_for_drawing(ListRows& s, int visible) {
    std::vector<LIST_NODE*> nodes = collect(s);
    // Has to come before the clamp, because applying a pending focus may move top.
    resolve(s, nodes, visible);
    clamp_top(s, int(nodes.size()), visible);
    return nodes;
}

LIST_NODE* click_row(ListRows& s, const std::vector<LIST_NODE*>& nodes, int row, bool shift,
                     bool ctrl, int visible) {
    // Checked before resolve, which already changes the state.
    if (row < 0 || row >= int(nodes.size()))
        return nullptr;
    // Uses up a pending focus now; left for the next walk, it could move the focus away from the
    // row clicked here.
    resolve(s, nodes, visible);
    LIST_NODE* target = nodes[size_t(row)];
    if (shift) {
        // The anchor stays put over repeated Shift-clicks: with anchor 2, a click on row 5 selects
        // 2 to 5 and a next one on row 0 selects 0 to 2. Without an anchor the clicked row is both
        // ends and becomes the anchor. Ctrl held as well keeps the rows outside the range.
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
    return target;
}

} // namespace qui_common

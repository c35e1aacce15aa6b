// Walks of the list a list control shows: painting into the window's device
// context and input on rows.  Each walk holds the owner's lock from its first
// node to its last; remembered nodes are looked up among the walked ones and
// forgotten when absent.
#include <algorithm>

#include "platform/ui/win32/list_state.h"

namespace qui_win32 {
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
    return (c.bottom + kRowHeight - 1) / kRowHeight;
}

int list_row_at(HWND list, int y) {
    ListState* s = list_state(list);
    if (s == nullptr || y < 0)
        return -1;
    return s->top + y / kRowHeight;
}

void list_request_description(HWND list) {
    ListState* s = list_state(list);
    HWND parent = GetParent(list);
    if (s == nullptr || parent == nullptr)
        return;
    UI_LIST_DESCRIPTION desc{};
    SendMessageA(parent, UI_MSG_LIST_DESCRIBE, static_cast<WPARAM>(GetDlgCtrlID(list)),
                 reinterpret_cast<LPARAM>(&desc));
    if ((s = list_state(list)) != nullptr)
        s->desc = desc;
}

void list_paint(HWND list) {
    list_request_description(list);
    ListState* s = list_state(list);
    PAINTSTRUCT ps;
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
        std::vector<LIST_NODE*> nodes = collect(*s);
        resolve(*s, nodes, visible);
        clamp_top(*s, int(nodes.size()), visible);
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
    si.nMax = std::max(0, int(s->row_states.size()) - 1);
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
        if (row < 0 || row >= int(nodes.size()))
            return nullptr;
        resolve(*s, nodes, visible);
        target = nodes[size_t(row)];
        bool ctrl = (modifiers & MK_CONTROL) != 0;
        if (modifiers & MK_SHIFT) {
            int a = index_of(nodes, s->anchor);
            select_range(nodes, a < 0 ? row : a, row, ctrl);
            if (a < 0)
                s->anchor = target;
        } else if (ctrl) {
            target->flags ^= UI_NODE_SELECTED;
            s->anchor = target;
        } else {
            select_range(nodes, row, row, false);
            s->anchor = target;
        }
        set_focus_node(nodes, target);
        s->current = target;
        show_row(*s, row, visible);
        remember_states(*s, nodes);
    }
    InvalidateRect(list, nullptr, FALSE);
    return target;
}

void list_scroll_to(HWND list, int top) {
    ListState* s = list_state(list);
    if (s == nullptr)
        return;
    s->top = top;
    clamp_top(*s, int(s->row_states.size()), list_visible_rows(list));
    InvalidateRect(list, nullptr, FALSE);
    list_update_scroll(list);
}

} // namespace qui_win32

// The list control and its column header as window classes of ours, built in
// place of a template control; the messages the owner and the console send.
// Sends from another thread (the console's worker) are carried out by the
// system on the list's own thread while the sender waits.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/ui/win32/list_queries.h"
#include "platform/ui/win32/list_state.h"

namespace qui_win32 {
namespace {

// Runs the list and its header as two window classes whose state hangs in the window's extra
// bytes, made at WM_NCCREATE and freed at WM_NCDESTROY. Messages reach list_message, which turns
// input into calls of the walking functions and answers queries from row_states, the copy left by
// the last walk. The creating calls register the classes, take over a place holder's position and
// z-order, build the new windows there and then ask the parent for a description. Other code gets
// at the state through list_state or header_columns, which check the window's class first.
const char kListClass[] = "QUI_LIST";
const char kHeaderClass[] = "QUI_HEADER";
// The command a list sends its parent for Ctrl+C: copy the selection.
constexpr int kCopyCommand = 133;

// Reads the one pointer slot that register_one reserves. The type is not checked, so the window
// must be known to be of the matching class; the slot is null once the state has been freed.
template <typename T> T* extra_of(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrA(window, 0));
}

// A synchronous send. list_click_row has let go of the owner's lock by the time it returns the
// node, so the parent is not called with that lock held.
void activate(HWND list, const LIST_NODE* node) {
    if (node != nullptr)
        SendMessageA(GetParent(list), UI_MSG_LIST_ACTIVATED,
                     static_cast<WPARAM>(GetDlgCtrlID(list)), reinterpret_cast<LPARAM>(node));
}

// The focus row moved by a key, selected alone (or to the anchor with Shift).
void key_move(HWND list, int delta) {
    ListState* s = list_state(list);
    if (s == nullptr || s->row_states.empty())
        return;
    // The focus is found in the copy from the last walk, without the lock; list_click_row then
    // walks the real list.
    int focus = -1;
    for (size_t i = 0; i < s->row_states.size(); ++i)
        if (s->row_states[i] & UI_NODE_FOCUS)
            focus = static_cast<int>(i);
    // With no focus row either key goes to row 0. Otherwise the move stops at the ends: with 5
    // rows and focus on 4, Down gives 5, clamped back to 4.
    int row = std::clamp(focus < 0 ? 0 : focus + delta, 0, int(s->row_states.size()) - 1);
    list_click_row(list, row, GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
}

void on_vscroll(HWND list, WPARAM wparam) {
    ListState* s = list_state(list);
    if (s == nullptr)
        return;
    // One row less than is visible, so a row of the old page stays in sight: 10 visible rows move
    // by 9. The minimum of 1 keeps a very low list moving.
    int page = std::max(1, list_visible_rows(list) - 1);
    int top = s->top;
    switch (LOWORD(wparam)) {
    case SB_LINEUP:
        --top;
        break;
    case SB_LINEDOWN:
        ++top;
        break;
    case SB_PAGEUP:
        top -= page;
        break;
    case SB_PAGEDOWN:
        top += page;
        break;
    case SB_TOP:
        top = 0;
        break;
    case SB_BOTTOM:
        // One past the last row on purpose, as --top may also give -1: list_scroll_to brings the
        // value into range.
        top = int(s->row_states.size());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        top = HIWORD(wparam);
        break;
    default:
        return;
    }
    list_scroll_to(list, top);
}

LRESULT list_message(HWND list, ListState& s, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        list_paint(list);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting fills every pixel
    case WM_GETDLGCODE:
        // Without this the dialog would use the arrow keys itself to move between controls, and
        // key_move would not be reached.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
        SetFocus(list);
        // The y position is a signed 16-bit value; read as unsigned, a point above the client area
        // would look like a row far down. The message's wparam already carries the MK_ bits
        // list_click_row expects.
        list_click_row(list, list_row_at(list, static_cast<short>(HIWORD(lparam))), wparam);
        return 0;
    case WM_LBUTTONDBLCLK:
        // Modifiers are passed as 0, so a double click counts as a plain click even with Ctrl or
        // Shift held. A click on no row gives null, which activate ignores.
        activate(list,
                 list_click_row(list, list_row_at(list, static_cast<short>(HIWORD(lparam))), 0));
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_UP || wparam == VK_DOWN) {
            key_move(list, wparam == VK_UP ? -1 : 1);
        } else if (wparam == VK_RETURN) {
            // list_click_row rewrites row_states while this loop runs, so the size is read again
            // on each turn and no iterator is kept across the call.
            for (size_t i = 0; i < s.row_states.size(); ++i)
                if (s.row_states[i] & UI_NODE_FOCUS)
                    activate(list, list_click_row(list, static_cast<int>(i), 0));
        } else if (wparam == 'C' && GetKeyState(VK_CONTROL) < 0) {
            SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(kCopyCommand, 0),
                         reinterpret_cast<LPARAM>(list));
        }
        return 0;
    case WM_VSCROLL:
        on_vscroll(list, wparam);
        return 0;
    case WM_MOUSEWHEEL:
        // One notch is 120 and moves three rows: from top 10, a delta of 120 gives 7 and a delta
        // of -240 gives 16.
        list_scroll_to(list, s.top - GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * 3);
        return 0;
    case WM_SIZE:
        list_update_scroll(list);
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case UI_MSG_LIST_REDRAW:
        InvalidateRect(list, nullptr, TRUE);
        return 1;
    case UI_MSG_LIST_RELEASE:
        // Remembered nodes are compared by address, so they must be dropped before the owner frees
        // them: a new node at the same address would pass for the old one. row_states is left as
        // it is until the next walk.
        s.current = nullptr;
        s.anchor = nullptr;
        s.focus_pending = false;
        InvalidateRect(list, nullptr, TRUE);
        return 0;
    case UI_MSG_LIST_SET_CURRENT:
        if (wparam == 1) {
            // Applied at the next walk, under the owner's lock: the node is
            // the sender's, and it may change the list again at once.
            s.current = reinterpret_cast<const LIST_NODE*>(lparam);
            // A null node clears the current one and leaves no focus move waiting. A wparam other
            // than 1 changes nothing.
            s.focus_pending = s.current != nullptr;
            InvalidateRect(list, nullptr, FALSE);
        }
        return 0;
    case UI_MSG_LIST_GET_COUNT:
        return static_cast<LRESULT>(s.row_states.size());
    case UI_MSG_LIST_GET_ROW_STATE:
        // The index is unsigned, so a negative one from the sender becomes huge and also ends in
        // -1.
        return wparam < s.row_states.size() ? static_cast<LRESULT>(s.row_states[wparam]) : -1;
    case UI_MSG_LIST_GET_TOP:
        return s.top;
    default:
        return DefWindowProcA(list, message, wparam, lparam);
    }
}

LRESULT CALLBACK list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // Created before the lookup below, so that WM_NCCREATE itself already runs with a state.
        SetWindowLongPtrA(list, 0, reinterpret_cast<LONG_PTR>(new ListState()));
    } else if (message == WM_NCDESTROY) {
        delete extra_of<ListState>(list);
        // Cleared right after the delete, so the lookup below finds null and this message goes to
        // the default procedure instead of to freed state.
        SetWindowLongPtrA(list, 0, 0);
    }
    ListState* s = extra_of<ListState>(list);
    return s != nullptr ? list_message(list, *s, message, wparam, lparam)
                        : DefWindowProcA(list, message, wparam, lparam);
}

void paint_header(HWND header, const std::vector<Column>& columns) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(header, &ps);
    RECT client{};
    GetClientRect(header, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old_font = nullptr;
    // The header uses its parent's font, as list_paint does for the rows, so titles and cells
    // match.
    if (auto font = reinterpret_cast<HFONT>(SendMessageA(GetParent(header), WM_GETFONT, 0, 0)))
        old_font = SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    for (const Column& c : columns) {
        // Each cell is cut at the client's right edge, and one starting beyond it ends the loop.
        // In a client 100 wide, widths 60 and 60 give 0-60 and 60-100; widths 30 and 40 leave
        // 70-100 for the blank edge drawn below.
        RECT cell{x, 0, std::min<LONG>(x + c.width, client.right), client.bottom};
        if (cell.left >= cell.right)
            break;
        DrawEdge(hdc, &cell, EDGE_RAISED, BF_RECT);
        RECT text = cell;
        InflateRect(&text, -3, 0);
        DrawTextA(hdc, c.title.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        x += c.width;
    }
    if (x < client.right) {
        RECT rest{x, 0, client.right, client.bottom};
        DrawEdge(hdc, &rest, EDGE_RAISED, BF_RECT);
    }
    if (old_font != nullptr)
        SelectObject(hdc, old_font);
    EndPaint(header, &ps);
}

LRESULT CALLBACK header_proc(HWND header, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(header, 0, reinterpret_cast<LONG_PTR>(new std::vector<Column>()));
    } else if (message == WM_NCDESTROY) {
        delete extra_of<std::vector<Column>>(header);
        SetWindowLongPtrA(header, 0, 0);
    } else if (message == WM_PAINT) {
        if (auto* columns = extra_of<std::vector<Column>>(header)) {
            paint_header(header, *columns);
            return 0;
        }
    }
    return DefWindowProcA(header, message, wparam, lparam);
}

bool register_one(const char* name, WNDPROC proc, UINT style, int background) {
    WNDCLASSA wc{};
    // A global class can be used by other modules in the process without naming this layer's
    // instance.
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = layer_instance();
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    // A system colour is passed as its index plus one, since a null brush means that the class has
    // no background.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
    wc.lpszClassName = name;
    // A class that already exists counts as success, so a repeated registration does no harm.
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct PlaceHolder {
    RECT rect{};
    std::string text;
    HWND after = nullptr; // the window before it in z-order
};

// Takes the place holder's place, text and z-order position, and removes it.
bool take_place_holder(HWND dialog, int template_id, int new_id, PlaceHolder& out) {
    HWND ph = GetDlgItem(dialog, template_id);
    // Both checks come before anything is destroyed, so a refusal leaves the dialog as it was. The
    // new id may equal the place holder's own, which is free again after DestroyWindow.
    if (ph == nullptr || (new_id != template_id && GetDlgItem(dialog, new_id) != nullptr))
        return false;
    GetWindowRect(ph, &out.rect);
    // Treats the rectangle as two points and converts both from screen to dialog coordinates,
    // which a child window is placed by.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&out.rect), 2);
    char text[512] = {};
    GetWindowTextA(ph, text, sizeof text);
    out.text = text;
    // Has to be read while the place holder still exists. Null means that it was the first child.
    out.after = GetWindow(ph, GW_HWNDPREV);
    DestroyWindow(ph);
    return true;
}

HWND new_child(const char* cls, HWND dialog, const RECT& r, int id, HWND after, DWORD style,
               DWORD ex_style) {
    HWND w = CreateWindowExA(ex_style, cls, "", WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, dialog,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), layer_instance(),
                             nullptr);
    // A new child does not land in the place holder's z-order position by itself, and in a dialog
    // that order is also the Tab order. With no window before it, it goes to the top.
    if (w != nullptr)
        SetWindowPos(w, after != nullptr ? after : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return w;
}

} // namespace

bool ensure_layer_classes() {
    // Registration is tried once per process and its result kept: after a failure, later calls
    // return false without trying again.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = register_one(kListClass, list_proc, CS_DBLCLKS, COLOR_WINDOW) &&
             register_one(kHeaderClass, header_proc, 0, COLOR_BTNFACE);
    });
    return ok;
}

ListState* list_state(HWND list) {
    // Both class names fit with room to spare; a longer foreign name is cut to 15 characters and
    // still cannot match. The comparison ignores case, as the system does for class names.
    char name[16] = {};
    if (list == nullptr || GetClassNameA(list, name, sizeof name) == 0 ||
        lstrcmpiA(name, kListClass) != 0)
        return nullptr;
    return extra_of<ListState>(list);
}

const std::vector<Column>* header_columns(HWND header) {
    char name[16] = {};
    if (header == nullptr || GetClassNameA(header, name, sizeof name) == 0 ||
        lstrcmpiA(name, kHeaderClass) != 0)
        return nullptr;
    return extra_of<std::vector<Column>>(header);
}

std::vector<Column> parse_columns(HWND dialog, const std::string& text) {
    std::vector<Column> columns = qui_common::parse_columns(text);
    for (Column& col : columns) {
        // Widths in the text are dialog units. The system scales x by a quarter of the font's
        // average character width: at 8 pixels, a width of 40 becomes 40 * 8 / 4 = 80.
        RECT r{0, 0, static_cast<LONG>(col.width), 0};
        MapDialogRect(dialog, &r);
        col.width = r.right;
    }
    return columns;
}

} // namespace qui_win32

using namespace qui_win32;

extern "C" {

UI_API UI_HWND list_by_template(UI_HWND dialog, int template_id, int list_id, int options) {
    PlaceHolder ph;
    if (!ensure_layer_classes() || !take_place_holder(win(dialog), template_id, list_id, ph))
        return nullptr;
    HWND list = new_child(kListClass, win(dialog), ph.rect, list_id, ph.after,
                          WS_TABSTOP | WS_VSCROLL | WS_BORDER, 0);
    // list_state gives null for a null window, so this test covers a failed creation too.
    if (ListState* s = list_state(list)) {
        s->build_options = options;
        list_request_description(list);
    }
    return ui(list);
}

UI_API UI_HWND create_framed_list_by_template(UI_HWND dialog, int template_id, int list_id,
                                              int header_id, int /*frame_options*/,
                                              int /*header_options*/) {
    HWND d = win(dialog);
    PlaceHolder ph;
    // The header's id is tested while the place holder still exists, so it cannot be the place
    // holder's id. take_place_holder comes last because it destroys the window.
    if (!ensure_layer_classes() || header_id == list_id || GetDlgItem(d, header_id) != nullptr ||
        !take_place_holder(d, template_id, list_id, ph))
        return nullptr;
    std::vector<Column> columns = parse_columns(d, ph.text);
    // The minimum keeps the header inside the place holder; one lower than kHeaderHeight leaves
    // the list no height at all.
    LONG split = std::min(ph.rect.bottom, ph.rect.top + kHeaderHeight);
    RECT head{ph.rect.left, ph.rect.top, ph.rect.right, split};
    RECT rows{ph.rect.left, split, ph.rect.right, ph.rect.bottom};
    HWND header = new_child(kHeaderClass, d, head, header_id, ph.after, 0, 0);
    if (header == nullptr)
        return nullptr;
    *extra_of<std::vector<Column>>(header) = columns;
    // Placed directly after the header in z-order, so the pair together takes the place holder's
    // position.
    HWND list =
        new_child(kListClass, d, rows, list_id, header, WS_TABSTOP | WS_VSCROLL | WS_BORDER, 0);
    ListState* s = list_state(list);
    if (s == nullptr) {
        // A header without its list is of no use, so it goes too; the place holder is not brought
        // back.
        DestroyWindow(header);
        return nullptr;
    }
    s->framed = true;
    list_request_description(list);
    return ui(list);
}

UI_API int ui_list_set_lock(UI_HWND list, UI_LIST_LOCK_FN lock, UI_LIST_LOCK_FN unlock) {
    // Both functions or neither: a lock with no unlock would stay held after the first walk. Two
    // nulls remove the pair.
    if ((lock == nullptr) != (unlock == nullptr))
        return 0;
    ListState* s = list_state(win(list));
    if (s == nullptr)
        return 0;
    s->lock = lock;
    s->unlock = unlock;
    return 1;
}

UI_API int ui_list_get_lock(UI_HWND list, UI_LIST_LOCK_FN* lock, UI_LIST_LOCK_FN* unlock) {
    ListState* s = list_state(win(list));
    // The outputs are written even for a window that is no list, so the caller finds null there
    // and not an old value.
    if (lock != nullptr)
        *lock = s != nullptr ? s->lock : nullptr;
    if (unlock != nullptr)
        *unlock = s != nullptr ? s->unlock : nullptr;
    return s != nullptr ? 1 : 0;
}

} // extern "C"

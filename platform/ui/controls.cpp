// The built-in controls: static text, group box, push buttons, check boxes,
// edit fields and drop-down lists.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace qui_impl {

// The switch has no default, so a compiler can warn when a new kind lacks a name; the return after
// it catches values outside the enumeration.
const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::window:
        return "window";
    case Kind::dialog:
        return "dialog";
    case Kind::static_text:
        return "static";
    case Kind::group_box:
        return "group_box";
    case Kind::button:
        return "button";
    case Kind::default_button:
        return "default_button";
    case Kind::check_box:
        return "check_box";
    case Kind::edit:
        return "edit";
    case Kind::drop_down_list:
        return "drop_down_list";
    case Kind::list:
        return "list";
    case Kind::header:
        return "header";
    }
    return "window";
}

// The comparisons are exact, so the caller must pass the class name in lower case. Style matters
// only for buttons, and a name not listed here becomes a plain window.
Kind kind_for(const std::string& lower_class, uint32_t style) {
    if (lower_class == "button") {
        // The button type is one value inside the masked bits, not a set of flags, so it is
        // compared whole and other style bits have no influence.
        switch (style & UI_BS_TYPEMASK) {
        case UI_BS_DEFPUSHBUTTON:
            return Kind::default_button;
        case UI_BS_CHECKBOX:
        case UI_BS_AUTOCHECKBOX:
            return Kind::check_box;
        case UI_BS_GROUPBOX:
            return Kind::group_box;
        default:
            return Kind::button;
        }
    }
    if (lower_class == "static")
        return Kind::static_text;
    if (lower_class == "edit")
        return Kind::edit;
    if (lower_class == "combobox")
        return Kind::drop_down_list;
    if (lower_class == "qui_list")
        return Kind::list;
    if (lower_class == "qui_header")
        return Kind::header;
    return Kind::window;
}

// Widths from the template's dialog units into pixels.
std::vector<Column> parse_columns(const std::string& text, int base_x) {
    std::vector<Column> columns = qui_common::parse_columns(text);
    // Adding 2 before dividing by 4 rounds to the nearest pixel: 41 units at base_x 6 give (246 +
    // 2) / 4 = 62. The product is formed in 64 bits so it cannot overflow before it is clamped.
    for (Column& col : columns)
        col.width = clamp_size((int64_t(col.width) * base_x + 2) / 4);
    return columns;
}

UI_LRESULT button_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    Window* w = find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case UI_BM_GETCHECK:
        return w->check;
    case UI_BM_SETCHECK: {
        // Limited while still unsigned, so a huge wparam becomes UI_BST_INDETERMINATE and not a
        // negative state after the cast.
        int state = static_cast<int>(std::min<UI_WPARAM>(wparam, UI_BST_INDETERMINATE));
        if (w->check != state) {
            w->check = state;
            invalidate(w, false);
        }
        return 0;
    }
    case UI_BM_CLICK:
        // Group boxes are a button type too, but a click on one does nothing.
        if (w->kind == Kind::group_box || !is_operable(w))
            return 0;
        // Only the automatic type toggles itself; with UI_BS_CHECKBOX the state stays as it is and
        // the parent decides on hearing the click. An indeterminate box becomes checked.
        if (w->kind == Kind::check_box && (w->style & UI_BS_TYPEMASK) == UI_BS_AUTOCHECKBOX) {
            w->check = w->check == UI_BST_CHECKED ? UI_BST_UNCHECKED : UI_BST_CHECKED;
            invalidate(w, false);
        }
        tree().focus = w->handle;
        // Comes last, so the parent already sees the new check state and focus. Since w is not
        // touched afterwards, the parent's handler may destroy this window.
        notify_parent(w, UI_BN_CLICKED);
        return 0;
    default:
        return ui_def_window_proc(window, message, wparam, lparam);
    }
}

UI_LRESULT static_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    return ui_def_window_proc(window, message, wparam, lparam);
}

UI_LRESULT header_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    return ui_def_window_proc(window, message, wparam, lparam);
}

UI_LRESULT edit_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    Window* w = find(window);
    if (w == nullptr)
        return 0;
    if (message == UI_EM_LIMITTEXT) {
        // Both 0 and anything too large mean the highest limit, INT_MAX - 1. The comparison is
        // made before the cast, so no large value turns negative.
        w->text_limit = wparam == 0 || wparam > INT_MAX - 1 ? INT_MAX - 1 : int(wparam);
        return 0;
    }
    return ui_def_window_proc(window, message, wparam, lparam);
}

namespace {

// A buffer of 0 asks for the length alone. Otherwise the buffer must have room for the length plus
// one byte, since the message carries no size; the returned length leaves out the terminator.
UI_LRESULT combo_item_text(const Window* w, UI_WPARAM index, UI_LPARAM buffer) {
    if (index >= w->items.size())
        return -1;
    const std::string& item = w->items[index];
    if (buffer != 0)
        std::memcpy(reinterpret_cast<char*>(buffer), item.c_str(), item.size() + 1);
    return static_cast<UI_LRESULT>(item.size());
}

// Keeps selection and shown text in step. The index must be -1, which clears both, or a valid
// position in items.
void combo_select(Window* w, int index) {
    w->selection = index;
    w->text = index >= 0 ? w->items[static_cast<size_t>(index)] : "";
    invalidate(w, false);
}

} // namespace

UI_LRESULT combo_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    Window* w = find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case UI_CB_ADDSTRING:
        // New items go to the end, so an existing selection still names the same item. A null
        // string is added as an empty one.
        w->items.emplace_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
        invalidate(w, false);
        return static_cast<UI_LRESULT>(w->items.size() - 1);
    case UI_CB_GETCOUNT:
        return static_cast<UI_LRESULT>(w->items.size());
    case UI_CB_GETCURSEL:
        return w->selection;
    case UI_CB_SETCURSEL:
        // An index out of range clears the selection and reports the error.
        if (wparam >= w->items.size()) {
            combo_select(w, -1);
            return -1;
        }
        combo_select(w, static_cast<int>(wparam));
        return static_cast<UI_LRESULT>(wparam);
    case UI_CB_GETLBTEXTLEN:
        return wparam < w->items.size() ? static_cast<UI_LRESULT>(w->items[wparam].size()) : -1;
    case UI_CB_GETLBTEXT:
        return combo_item_text(w, wparam, lparam);
    case UI_CB_RESETCONTENT:
        w->items.clear();
        // The old selection pointed into the list just emptied, so it and the shown text are
        // cleared with it.
        combo_select(w, -1);
        return 0;
    default:
        return ui_def_window_proc(window, message, wparam, lparam);
    }
}

} // namespace qui_impl

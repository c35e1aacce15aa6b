// The front-end interface: a consistent picture of the window tree as plain
// data (or JSON text), and the injection of user input.  Every call may be
// made from any thread; the work is done on the UI thread.  An input call for
// a window or control that does not exist, or cannot take that input, gets
// an error and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/device_context.h"
#include "platform/ui/window.h"

namespace qui {

struct ListRowSnapshot {
    int index = 0;  // position of the node in the list, from its head
    UI_RECT rect{}; // in the list's client area
    bool selected = false;
    bool focus = false;
    std::vector<std::string> texts; // the text runs drawn for the row, in order
};

struct ListColumnSnapshot {
    std::string title;
    int width = 0; // pixels
    int flags = 0;
};

struct ListSnapshot {
    int count = 0;         // nodes in the list at the last drawing
    int top = 0;           // index of the first row shown
    int current = -1;      // the focus row, -1 for none
    intptr_t options = 0;  // from the description
    int build_options = 0; // given when the list was built
    bool has_lock = false;
    std::vector<ListRowSnapshot> rows; // the rows as last drawn
    std::vector<UiDrawOp> draw_ops;    // everything last drawn
    std::vector<ListColumnSnapshot> columns;
};

struct WindowSnapshot {
    uint64_t handle = 0;
    uint64_t parent = 0;
    std::string class_name;
    std::string kind; // dialog, window, static, group_box, button, default_button,
                      // check_box, edit, drop_down_list, list, header
    int id = 0;
    uint32_t style = 0;
    std::string text; // a password edit shows one '*' per character
    bool enabled = true;
    bool visible = false;
    bool focused = false;
    bool standard_look = false;
    int check = 0;
    UI_RECT rect{}; // in the parent's client area (the screen for top level)
    UI_RECT screen_rect{};
    UI_RECT client_rect{};
    unsigned erase_requests = 0; // invalidations that asked for the background
    unsigned paints = 0;
    std::vector<std::string> items; // drop-down list
    int selection = -1;
    bool has_list = false;
    ListSnapshot list;
    std::vector<WindowSnapshot> children; // in z-order, topmost first
};

struct ClassSnapshot {
    std::string name;
    unsigned style = 0;
    int window_extra = 0;
    int class_extra = 0;
    intptr_t background = 0;
    intptr_t cursor = 0;
    bool built_in = false;
};

struct Snapshot {
    uint64_t sequence = 0; // grows with every change of the tree
    int desktop_width = 0, desktop_height = 0;
    uint64_t focus = 0;
    std::vector<WindowSnapshot> windows; // top-level windows, creation order
    std::vector<ClassSnapshot> classes;
    std::string clipboard;
    bool clipboard_has_text = false;
    unsigned clipboard_sequence = 0;
};

enum class InputError {
    ok = 0,
    no_window,  // no window of that handle
    no_control, // the window has no child of that id
    disabled,   // the target or a parent is disabled
    hidden,     // the target or a parent is hidden
    wrong_kind, // the target does not take this input
    bad_row,    // no row of that index
    bad_value   // an item index or value out of range
};
UI_API const char* input_error_text(InputError error);

enum Modifiers : unsigned { mod_none = 0, mod_shift = 1, mod_ctrl = 2 };

// The tree as it is now; windows waiting to be painted are painted first.
UI_API Snapshot snapshot();
UI_API std::string snapshot_json();
UI_API std::string to_json(const Snapshot& snapshot);

// A window's handle for the calls below.
inline uint64_t handle_of(UI_HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}
// A window in a snapshot by handle, or null.
UI_API const WindowSnapshot* find_window(const Snapshot& snapshot, uint64_t handle);
// The child of id of a window in a snapshot, or null.
UI_API const WindowSnapshot* find_control(const Snapshot& snapshot, uint64_t window, int id);
// The results point into the snapshot: it must outlive them.
const WindowSnapshot* find_window(Snapshot&& snapshot, uint64_t handle) = delete;
const WindowSnapshot* find_control(Snapshot&& snapshot, uint64_t window, int id) = delete;

// id 0 addresses the window itself; otherwise its child of that id.
UI_API InputError click(uint64_t window, int id);
UI_API InputError type_text(uint64_t window, int id, const std::string& text, bool replace);
UI_API InputError set_check(uint64_t window, int id, int state);
UI_API InputError select_item(uint64_t window, int id, int index);
UI_API InputError click_row(uint64_t window, int id, int row, unsigned modifiers);
UI_API InputError activate_row(uint64_t window, int id, int row);
UI_API InputError scroll_list(uint64_t window, int id, int top);
// The host's resize notification, sent to the window itself.
UI_API InputError host_resize(uint64_t window, const UI_HOST_RESIZE& record);
UI_API InputError close_window(uint64_t window);

} // namespace qui

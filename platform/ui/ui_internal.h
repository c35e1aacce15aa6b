// The layer's inner records: the window tree, classes, templates, the
// clipboard, and the dispatcher that keeps all of it on one thread at a time.
// Everything here is used only with the tree lock held (see run_on_ui).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/columns.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frontend.h"
#include "platform/ui/list_control.h"
#include "platform/ui/list_rows.h"

namespace qui_impl {

enum class Kind {
    window,
    dialog,
    static_text,
    group_box,
    button,
    default_button,
    check_box,
    edit,
    drop_down_list,
    list,
    header
};
const char* kind_name(Kind kind);

struct ClassInfo {
    std::string name;
    std::string menu_name;
    UI_WNDCLASS wc{};
    UI_ATOM atom = 0;
    bool built_in = false;
    int windows = 0; // live windows of the class
};

// Widths in pixels.
using Column = qui_common::Column;

struct ListState : qui_common::ListRows {
    int build_options = 0;
    int frame_options = 0;
    int header_options = 0;
    bool framed = false;
    unsigned releases = 0;
    // The last drawing.
    int count = 0;
    int current_index = -1;
    std::vector<qui::ListRowSnapshot> rows;
    std::vector<UiDrawOp> ops;
};

struct Window {
    uintptr_t handle = 0;
    ClassInfo* cls = nullptr;
    UI_WNDPROC proc = nullptr;
    Kind kind = Kind::window;
    uintptr_t parent = 0;            // a child window's parent
    uintptr_t owner = 0;             // a top-level window's owner
    std::vector<uintptr_t> children; // z-order, topmost first
    int id = 0;
    uint32_t style = 0;
    std::string text;
    bool enabled = true;
    bool visible = false;
    int check = 0;
    UI_RECT rect{}; // window rectangle in the parent's client area (screen: top level)
    std::vector<unsigned char> extra;
    void* instance = nullptr;
    // dialogs
    const UI_DIALOG_TEMPLATE* dialog_template = nullptr;
    int base_x = 6, base_y = 13;
    bool modal = false;
    bool ended = false;
    intptr_t end_code = 0;
    bool standard_look = false;
    UI_STD_DIALOG_CALLBACK std_callback = nullptr;
    // controls
    int text_limit = 30000;
    std::vector<std::string> items;
    int selection = -1;
    std::vector<Column> columns;
    std::unique_ptr<ListState> list;
    // painting
    bool invalid = true;
    unsigned erase_requests = 0;
    unsigned paints = 0;
    bool destroying = false;
};

struct Clipboard {
    bool has_text = false;
    std::string text;
    unsigned sequence = 0;
    uintptr_t owner = 0;
};

struct Tree {
    std::map<uintptr_t, std::unique_ptr<Window>> windows;      // by handle = creation order
    std::map<std::string, std::unique_ptr<ClassInfo>> classes; // by lower-case name
    std::map<void*, std::map<std::string, const UI_DIALOG_TEMPLATE*>> templates;
    uintptr_t next_handle = 0x1000;
    UI_ATOM next_atom = 0xC000;
    uint64_t sequence = 1;
    uintptr_t focus = 0;
    UI_CURSOR cursor = UI_IDC_ARROW;
    int desktop_width = 1024, desktop_height = 768;
    UI_MESSAGE_OBSERVER observer = nullptr;
    void* observer_context = nullptr;
    Clipboard clipboard;
};

// ---- dispatcher (dispatcher.cpp) -------------------------------------------

// Runs work with the tree lock held: on the UI thread while the caller waits
// when a loop runs on another thread, else on the caller's thread.
void run_on_ui(std::function<void()> work);
template <typename F> auto on_ui(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        run_on_ui(std::function<void()>(std::forward<F>(f)));
    } else {
        R result{};
        run_on_ui([&] { result = f(); });
        return result;
    }
}
// Inside work given to run_on_ui: lets the waiting caller go on now.  The
// work must then hold nothing of the caller's (capture by value).
void reply_now();
// A nested loop on the UI thread until done() or a quit; false on a quit or
// when the calling thread cannot run a loop.
bool run_nested_loop(const std::function<bool()>& done);

// ---- tree (tree.cpp) ----------------------------------------------------------

Tree& tree();
Window* find(UI_HWND window);
Window* find(uintptr_t handle);
inline UI_HWND hwnd(uintptr_t handle) {
    return reinterpret_cast<UI_HWND>(handle);
}
inline UI_HWND hwnd(const Window* w) {
    return w ? hwnd(w->handle) : nullptr;
}
ClassInfo* find_class(const std::string& name);
std::string lower(std::string text);
Window* child_by_id(const Window* parent, int id);
void changed(); // the tree changed: a new snapshot sequence
UI_HWND create_window_now(const char* class_name, const char* text, uint32_t style, UI_RECT rect,
                          UI_HWND parent, int id, void* instance, Kind kind);
void destroy_window_now(uintptr_t handle);
void ensure_built_in_classes();

// ---- messages (send.cpp) --------------------------------------------------------

UI_LRESULT send_now(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam);
void notify_parent(const Window* control, unsigned code);

// ---- geometry and painting (geometry.cpp, painting.cpp) --------------------------

int border_of(uint32_t style);
int caption_of(uint32_t style);
UI_RECT client_rect_of(const Window* w);
UI_POINT client_origin_on_screen(const Window* w);
UI_RECT screen_rect_of(const Window* w);
void invalidate(Window* w, bool erase);
bool is_shown(const Window* w);    // visible with every ancestor
bool is_operable(const Window* w); // enabled with every ancestor
int clamp_coord(int64_t value);
int clamp_size(int64_t value);
int dialog_units(int64_t units, int base, int divisor); // rounded like the platform does
int paint_pending(); // paints every invalid window; returns the count
void paint_window(Window* w);

// ---- controls (controls.cpp, list_control.cpp, list_walk.cpp) ----------------------

UI_LRESULT button_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
UI_LRESULT static_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
UI_LRESULT edit_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
UI_LRESULT combo_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
UI_LRESULT list_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
UI_LRESULT header_proc(UI_HWND, unsigned, UI_WPARAM, UI_LPARAM);
Kind kind_for(const std::string& lower_class, uint32_t style);
std::vector<Column> parse_columns(const std::string& text, int base_x);

void list_paint(Window* list);
void list_request_description(Window* list);
// Input on rows; each walks the list under its owner's lock.
qui::InputError list_click_row(Window* list, int row, unsigned modifiers,
                               const LIST_NODE** clicked);
qui::InputError list_scroll(Window* list, int top);

// ---- drawing (device_context.cpp) --------------------------------------------------

size_t dc_op_count(const UI_DC* dc);
std::vector<UiDrawOp> dc_take_ops(UI_DC* dc);

} // namespace qui_impl

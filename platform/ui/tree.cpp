// The window tree: windows by handle, classes by name.  Handles are numbers
// that are never used twice, so a stale handle finds nothing instead of a
// freed record.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace qui_impl {

// Holds the layer's shared state and governs how windows and classes come and go. Creation
// resolves a class, records the window and only then sends UI_WM_CREATE; destruction sends
// UI_WM_DESTROY, takes down children and owned windows, and erases the record last. Window
// procedures run in the middle of both and can change the tree, so windows are looked up again by
// handle after a send. The exported calls check their arguments and do their tree work inside
// on_ui.
Tree& tree() {
    static Tree t;
    return t;
}

std::string lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Window* find(uintptr_t handle) {
    if (handle == 0)
        return nullptr;
    auto& windows = tree().windows;
    auto it = windows.find(handle);
    // A window marked destroying counts as gone, so it gets no more messages and is not destroyed
    // twice.
    return it == windows.end() || it->second->destroying ? nullptr : it->second.get();
}

Window* find(UI_HWND window) {
    return find(reinterpret_cast<uintptr_t>(window));
}

// Built-in classes are added on demand, which also brings them back after ui_reset_for_tests has
// cleared the table.
ClassInfo* find_class(const std::string& name) {
    ensure_built_in_classes();
    auto& classes = tree().classes;
    auto it = classes.find(lower(name));
    return it == classes.end() ? nullptr : it->second.get();
}

// Searches direct children only; when ids repeat, the first in the child list wins.
Window* child_by_id(const Window* parent, int id) {
    if (parent == nullptr)
        return nullptr;
    for (uintptr_t h : parent->children) {
        Window* c = find(h);
        if (c != nullptr && c->id == id)
            return c;
    }
    return nullptr;
}

void changed() {
    ++tree().sequence;
}

namespace {

UI_LRESULT frame_proc(UI_HWND w, unsigned m, UI_WPARAM wp, UI_LPARAM lp) {
    return ui_def_window_proc(w, m, wp, lp);
}

// Overwrites an entry of the same lower-case name, so ui_register_class looks for one first.
UI_ATOM add_class(const UI_WNDCLASS& wc, bool built_in) {
    Tree& t = tree();
    auto info = std::make_unique<ClassInfo>();
    info->name = wc.class_name;
    info->menu_name = wc.menu_name ? wc.menu_name : "";
    info->wc = wc;
    // These pointers belong to the caller, so the record keeps its own strings instead, and
    // ui_get_class_info fills the pointers in again from them.
    info->wc.class_name = nullptr;
    info->wc.menu_name = nullptr;
    info->atom = t.next_atom++;
    info->built_in = built_in;
    UI_ATOM atom = info->atom;
    t.classes[lower(wc.class_name)] = std::move(info);
    return atom;
}

void add_built_in(const char* name, UI_WNDPROC proc, int extra) {
    UI_WNDCLASS wc{};
    wc.proc = proc;
    wc.window_extra = extra;
    wc.cursor = UI_IDC_ARROW;
    wc.background = UI_COLOR_BTNFACE + 1;
    wc.class_name = name;
    add_class(wc, true);
}

} // namespace

void ensure_built_in_classes() {
    Tree& t = tree();
    // One name stands for the whole set, since built-in classes are added together and cannot be
    // unregistered.
    if (t.classes.count("button"))
        return;
    add_built_in("BUTTON", button_proc, 0);
    add_built_in("STATIC", static_proc, 0);
    add_built_in("EDIT", edit_proc, 0);
    add_built_in("COMBOBOX", combo_proc, 0);
    add_built_in("QUI_LIST", list_proc, 0);
    add_built_in("QUI_HEADER", header_proc, 0);
    add_built_in("QUI_FRAME", frame_proc, 0);
    add_built_in("#32770", ui_def_dialog_proc, UI_DLGWINDOWEXTRA);
}

UI_HWND create_window_now(const char* class_name, const char* text, uint32_t style, UI_RECT rect,
                          UI_HWND parent, int id, void* instance, Kind kind) {
    if (class_name == nullptr)
        return nullptr;
    ClassInfo* cls = find_class(class_name);
    Window* p = find(parent);
    // No parent is fine, but a parent handle that finds nothing fails the creation.
    if (cls == nullptr || (parent != nullptr && p == nullptr))
        return nullptr;
    Tree& t = tree();
    auto w = std::make_unique<Window>();
    w->handle = t.next_handle;
    // The counter only moves forward, even if creation fails later: 0x1000 is followed by 0x1004.
    t.next_handle += 4;
    w->cls = cls;
    w->proc = cls->wc.proc;
    w->kind = kind == Kind::window ? kind_for(lower(cls->name), style) : kind;
    // A window that is not a child of its parent is a top-level window the
    // parent owns: it lies on the screen and goes when its owner goes.
    bool child = p != nullptr && (style & UI_WS_CHILD);
    w->parent = child ? p->handle : 0;
    w->owner = p != nullptr && !child ? p->handle : 0;
    w->id = id;
    w->style = style;
    w->text = text ? text : "";
    w->enabled = (style & UI_WS_DISABLED) == 0;
    w->visible = (style & UI_WS_VISIBLE) != 0;
    // Right and bottom are rebuilt from the clamped corner plus the clamped size, in 64 bits so
    // the sums cannot overflow. With left 10 and right 110 the size is 100 and right is again 110,
    // if no clamp steps in.
    w->rect = UI_RECT{clamp_coord(rect.left), clamp_coord(rect.top),
                      clamp_coord(static_cast<int64_t>(clamp_coord(rect.left)) +
                                  clamp_size(static_cast<int64_t>(rect.right) - rect.left)),
                      clamp_coord(static_cast<int64_t>(clamp_coord(rect.top)) +
                                  clamp_size(static_cast<int64_t>(rect.bottom) - rect.top))};
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wc.window_extra)), 0);
    w->instance = instance;
    if (w->kind == Kind::list)
        w->list = std::make_unique<ListState>();
    uintptr_t handle = w->handle;
    // Recorded before UI_WM_CREATE is sent, because send_now finds a window only through this map.
    t.windows[handle] = std::move(w);
    if (child)
        p->children.push_back(handle);
    ++cls->windows;
    changed();
    // An answer of -1 refuses the creation. The procedure may also have destroyed the window
    // itself, hence the last lookup by handle.
    if (send_now(hwnd(handle), UI_WM_CREATE, 0, 0) == -1) {
        destroy_window_now(handle);
        return nullptr;
    }
    return find(handle) ? hwnd(handle) : nullptr;
}

void destroy_window_now(uintptr_t handle) {
    Window* w = find(handle);
    if (w == nullptr)
        return;
    // Sent before destroying is set, as send_now would not find the window afterwards. The
    // procedure may destroy the window itself, so it is looked up again.
    send_now(hwnd(handle), UI_WM_DESTROY, 0, 0);
    w = find(handle);
    if (w == nullptr)
        return;
    w->destroying = true;
    // A copy, because procedures that run during the loop can change the original list.
    std::vector<uintptr_t> children = w->children;
    for (uintptr_t c : children) {
        // A child marked destroying by a recursive call is skipped by find.
        Window* cw = nullptr;
        auto it = tree().windows.find(c);
        if (it != tree().windows.end())
            cw = it->second.get();
        if (cw != nullptr && !cw->destroying)
            destroy_window_now(c);
    }
    // Handles are collected first, since destroying a window erases it from the map being walked.
    std::vector<uintptr_t> owned;
    for (auto& [h, o] : tree().windows)
        if (o->owner == handle && !o->destroying)
            owned.push_back(h);
    for (uintptr_t h : owned)
        destroy_window_now(h);
    Tree& t = tree();
    if (Window* p = find(w->parent)) {
        auto& ch = p->children;
        ch.erase(std::remove(ch.begin(), ch.end(), handle), ch.end());
        invalidate(p, true);
    }
    if (t.focus == handle)
        t.focus = 0;
    if (t.clipboard.owner == handle)
        t.clipboard.owner = 0;
    if (w->modal && !w->ended) {
        w->ended = true;
        w->end_code = -1;
    }
    // Must come before the erase, which frees w. The count lets ui_unregister_class refuse a class
    // whose windows still point to it.
    --w->cls->windows;
    t.windows.erase(handle);
    changed();
}

} // namespace qui_impl

using namespace qui_impl;

extern "C" UI_API UI_ATOM ui_register_class(const UI_WNDCLASS* wc) {
    if (wc == nullptr || wc->class_name == nullptr || wc->class_name[0] == 0 ||
        wc->proc == nullptr || wc->window_extra < 0 || wc->window_extra > 1024 ||
        wc->class_extra < 0 || wc->class_extra > 1024)
        return 0;
    UI_WNDCLASS copy = *wc;
    std::string name = wc->class_name;
    std::string menu = wc->menu_name ? wc->menu_name : "";
    return on_ui([&]() -> UI_ATOM {
        if (find_class(name) != nullptr)
            return 0;
        copy.class_name = name.c_str();
        copy.menu_name = menu.c_str();
        return add_class(copy, false);
    });
}

extern "C" UI_API int ui_unregister_class(const char* class_name, void* instance) {
    if (class_name == nullptr)
        return 0;
    std::string name = class_name;
    return on_ui([&] {
        ClassInfo* c = find_class(name);
        if (c == nullptr || c->built_in || c->windows > 0 || c->wc.instance != instance)
            return 0;
        tree().classes.erase(lower(name));
        changed();
        return 1;
    });
}

extern "C" UI_API int ui_get_class_info(const char* class_name, UI_WNDCLASS* wc) {
    if (class_name == nullptr || wc == nullptr)
        return 0;
    std::string name = class_name;
    return on_ui([&] {
        ClassInfo* c = find_class(name);
        if (c == nullptr)
            return 0;
        *wc = c->wc;
        // Both strings belong to the class record, so the caller's pointers last only as long as
        // the class stays registered.
        wc->class_name = c->name.c_str();
        wc->menu_name = c->menu_name.empty() ? nullptr : c->menu_name.c_str();
        return 1;
    });
}

extern "C" UI_API UI_HWND ui_create_window(const char* class_name, const char* text, uint32_t style,
                                           int x, int y, int width, int height, UI_HWND parent,
                                           int id, void* instance) {
    return on_ui([&] {
        // Summed in 64 bits: x 2147483600 with width 100 gives a right edge of 2147483647 instead
        // of overflowing.
        UI_RECT r{x, y,
                  static_cast<int>(std::clamp<int64_t>(int64_t(x) + width, INT32_MIN, INT32_MAX)),
                  static_cast<int>(std::clamp<int64_t>(int64_t(y) + height, INT32_MIN, INT32_MAX))};
        return create_window_now(class_name, text, style, r, parent, id, instance, Kind::window);
    });
}

extern "C" UI_API int ui_destroy_window(UI_HWND window) {
    return on_ui([&] {
        Window* w = find(window);
        if (w == nullptr)
            return 0;
        destroy_window_now(w->handle);
        return 1;
    });
}

extern "C" UI_API int ui_is_window(UI_HWND window) {
    return on_ui([&] { return find(window) != nullptr ? 1 : 0; });
}

extern "C" UI_API void ui_reset_for_tests(void) {
    on_ui([] {
        Tree& t = tree();
        // Owned windows have parent 0 too and may go with their owner; destroy_window_now ignores
        // a handle that is already gone.
        std::vector<uintptr_t> top;
        for (auto& [h, w] : t.windows)
            if (w->parent == 0)
                top.push_back(h);
        for (uintptr_t h : top)
            destroy_window_now(h);
        // The handle and atom counters are not reset, so handles from before the reset still find
        // nothing.
        t.windows.clear();
        t.classes.clear();
        t.templates.clear();
        t.focus = 0;
        t.cursor = UI_IDC_ARROW;
        t.desktop_width = 1024;
        t.desktop_height = 768;
        t.observer = nullptr;
        t.observer_context = nullptr;
        t.clipboard = Clipboard{};
        changed();
    });
}

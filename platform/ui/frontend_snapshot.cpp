// The picture of the window tree that a front end shows.
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

namespace {

// Snapshot texts must come through here and not straight from the window. The kind is tested along
// with the style because the same style bit can mean something else for another kind of window.
std::string shown_text(const Window* w) {
    // A password field never shows its characters, not even to a front end.
    if (w->kind == Kind::edit && (w->style & UI_ES_PASSWORD))
        return std::string(w->text.size(), '*');
    return w->text;
}

// The window must have a list; snap_window tests that first. Rows and operations are copies of the
// last drawing, so they stay valid when the list is drawn again.
qui::ListSnapshot snap_list(const Window* w) {
    const ListState& s = *w->list;
    qui::ListSnapshot l;
    l.count = s.count;
    l.top = s.top;
    l.current = s.current_index;
    l.options = s.desc.options;
    l.build_options = s.build_options;
    l.has_lock = s.lock != nullptr;
    l.rows = s.rows;
    l.draw_ops = s.ops;
    return l;
}

qui::WindowSnapshot snap_window(const Window* w) {
    qui::WindowSnapshot s;
    s.handle = w->handle;
    // A window without a parent reports its owner here. A nonzero parent in the snapshot therefore
    // does not prove a child window: an owned dialog has one and still stands among the top-level
    // windows.
    s.parent = w->parent ? w->parent : w->owner;
    s.class_name = w->cls->name;
    s.kind = kind_name(w->kind);
    s.id = w->id;
    s.style = w->style;
    s.text = shown_text(w);
    s.enabled = w->enabled;
    s.visible = w->visible;
    s.focused = tree().focus == w->handle;
    s.standard_look = w->standard_look;
    s.check = w->check;
    s.rect = w->rect;
    s.screen_rect = screen_rect_of(w);
    s.client_rect = client_rect_of(w);
    s.erase_requests = w->erase_requests;
    s.paints = w->paints;
    s.items = w->items;
    s.selection = w->selection;
    if (w->list) {
        s.has_list = true;
        s.list = snap_list(w);
    }
    // Columns are copied even when the window has no list state, so has_list can be false while
    // list.columns is filled.
    for (const Column& c : w->columns)
        s.list.columns.push_back(qui::ListColumnSnapshot{c.title, c.width, c.flags});
    // Children are kept as handles; one that no longer leads to a window is left out.
    for (uintptr_t h : w->children)
        if (const Window* c = find(h))
            s.children.push_back(snap_window(c));
    return s;
}

// Searches depth first, testing each window before its children. The pointer leads into the given
// vectors and ends with them.
const qui::WindowSnapshot* find_in(const std::vector<qui::WindowSnapshot>& windows,
                                   uint64_t handle) {
    for (const auto& w : windows) {
        if (w.handle == handle)
            return &w;
        if (const auto* c = find_in(w.children, handle))
            return c;
    }
    return nullptr;
}

} // namespace

namespace qui {

Snapshot snapshot() {
    return on_ui([] {
        // Painting comes first, so that the rows, drawing operations and paint counts copied below
        // include the work that was waiting.
        paint_pending();
        Tree& t = tree();
        Snapshot s;
        s.sequence = t.sequence;
        s.desktop_width = t.desktop_width;
        s.desktop_height = t.desktop_height;
        // A focus handle whose window is gone is reported as 0.
        s.focus = find(t.focus) ? t.focus : 0;
        for (auto& [h, w] : t.windows)
            if (w->parent == 0 && !w->destroying)
                s.windows.push_back(snap_window(w.get()));
        // Without this call the built-in classes could be missing from the list copied next.
        ensure_built_in_classes();
        for (auto& [name, c] : t.classes)
            s.classes.push_back(ClassSnapshot{c->name, c->wc.style, c->wc.window_extra,
                                              c->wc.class_extra, c->wc.background, c->wc.cursor,
                                              c->built_in});
        s.clipboard = t.clipboard.text;
        s.clipboard_has_text = t.clipboard.has_text;
        s.clipboard_sequence = t.clipboard.sequence;
        return s;
    });
}

const WindowSnapshot* find_window(const Snapshot& snapshot, uint64_t handle) {
    return find_in(snapshot.windows, handle);
}

// The window may be at any depth, but only its direct children are searched, and the first with
// the id wins. Unlike in the input calls, id 0 does not mean the window itself: it matches a child
// whose id is 0.
const WindowSnapshot* find_control(const Snapshot& snapshot, uint64_t window, int id) {
    const WindowSnapshot* w = find_window(snapshot, window);
    if (w == nullptr)
        return nullptr;
    for (const auto& c : w->children)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The results are string literals, so the caller must not free them.
const char* input_error_text(InputError error) {
    switch (error) {
    case InputError::ok:
        return "ok";
    case InputError::no_window:
        return "no such window";
    case InputError::no_control:
        return "no control of that id";
    case InputError::disabled:
        return "disabled";
    case InputError::hidden:
        return "not visible";
    case InputError::wrong_kind:
        return "the control does not take this input";
    case InputError::bad_row:
        return "no row of that index";
    case InputError::bad_value:
        return "value out of range";
    }
    // Reached only by a number cast to InputError that matches none of its values.
    return "unknown";
}

} // namespace qui

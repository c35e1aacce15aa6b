// The list control: building it in place of a template control, and the
// messages its owner sends it.
#include <algorithm>

#include "platform/ui/ui_internal.h"

using namespace qui_impl;

namespace {

// Moves a new child to the z-order place of the control it replaces.
void take_place(Window* parent, uintptr_t handle, size_t position) {
    // The handle is taken out of wherever creation put it and inserted at the wanted index: A, B,
    // N with position 1 becomes A, N, B. The position is capped at the number of children, since
    // there may be fewer by now than when it was measured.
    auto& ch = parent->children;
    ch.erase(std::remove(ch.begin(), ch.end(), handle), ch.end());
    ch.insert(ch.begin() + static_cast<long>(std::min(position, ch.size())), handle);
}

// What the replacement needs from the template control, copied out because that control is
// destroyed before the new one is created.
struct PlaceHolder {
    UI_RECT rect{};
    std::string text;
    size_t position = 0;
};

// Both checks come before anything changes, so a false return leaves the dialog as it was. The new
// id may equal the template id, since the place holder gives it up; otherwise it must be free.
bool take_place_holder(Window* dialog, int template_id, int new_id, PlaceHolder& out) {
    Window* ph = child_by_id(dialog, template_id);
    if (ph == nullptr)
        return false;
    if (new_id != template_id && child_by_id(dialog, new_id) != nullptr)
        return false;
    out.rect = ph->rect;
    out.text = ph->text;
    auto& ch = dialog->children;
    out.position = static_cast<size_t>(std::find(ch.begin(), ch.end(), ph->handle) - ch.begin());
    // Everything in out is copied by now; ph is dangling after this call. Callers look the dialog
    // up again too before using it.
    destroy_window_now(ph->handle);
    return true;
}

// Creates a visible tab-stop child and puts it at position in the dialog's order. Creation can
// change the window tree, so both windows are looked up again by handle, and null is returned when
// either is gone.
Window* new_child(const char* cls, Window* dialog, UI_RECT rect, int id, size_t position) {
    uintptr_t dh = dialog->handle;
    UI_HWND h = create_window_now(cls, "", UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP, rect,
                                  hwnd(dh), id, dialog->instance, Kind::window);
    Window* w = find(h);
    Window* d = find(dh);
    if (w == nullptr || d == nullptr)
        return nullptr;
    take_place(d, w->handle, position);
    return w;
}

} // namespace

namespace qui_impl {

void list_request_description(Window* list) {
    uintptr_t handle = list->handle;
    Window* parent = find(list->parent);
    if (parent == nullptr)
        return;
    // Zeroed, so a parent that does not answer leaves a null list, which is walked as an empty
    // one. The record is on the stack, and the parent must fill it during the send and not keep
    // its address.
    UI_LIST_DESCRIPTION desc{};
    send_now(hwnd(parent), UI_MSG_LIST_DESCRIBE, static_cast<UI_WPARAM>(list->id),
             reinterpret_cast<UI_LPARAM>(&desc));
    // The parent's handler may have destroyed the list, hence the second lookup by handle.
    if (Window* w = find(handle))
        w->list->desc = desc;
}

// Handles the three list messages and passes others to the default procedure. A window without
// list state gets 0.
UI_LRESULT list_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam) {
    Window* w = find(window);
    if (w == nullptr || !w->list)
        return 0;
    ListState& s = *w->list;
    switch (message) {
    case UI_MSG_LIST_REDRAW:
        invalidate(w, true);
        return 1;
    case UI_MSG_LIST_RELEASE:
        // Clears all remembered nodes and the pending focus together, so no later walk can match a
        // new node that happens to reuse a released address.
        s.current = nullptr;
        s.anchor = nullptr;
        s.focus_pending = false;
        ++s.releases;
        invalidate(w, true);
        return 0;
    case UI_MSG_LIST_SET_CURRENT:
        if (wparam == 1) {
            // Applied at the next walk, under the owner's lock: the sender may
            // be waiting here while it holds nothing, but the node is its.
            s.current = reinterpret_cast<const LIST_NODE*>(lparam);
            // A null node just clears the current one, with nothing left pending. For a real node
            // the next walk sets the focus bit and scrolls, provided the node is in the list.
            s.focus_pending = s.current != nullptr;
            invalidate(w, false);
        }
        return 0;
    default:
        return ui_def_window_proc(window, message, wparam, lparam);
    }
}

} // namespace qui_impl

extern "C" UI_API UI_HWND list_by_template(UI_HWND dialog, int template_id, int list_id,
                                           int options) {
    return on_ui([&]() -> UI_HWND {
        Window* d = find(dialog);
        PlaceHolder ph;
        if (d == nullptr || !take_place_holder(d, template_id, list_id, ph))
            return nullptr;
        d = find(dialog);
        Window* w = d ? new_child("QUI_LIST", d, ph.rect, list_id, ph.position) : nullptr;
        if (w == nullptr)
            return nullptr;
        w->list->build_options = options;
        // Column widths are in dialog units, hence the dialog's base_x.
        w->columns = parse_columns(ph.text, d->base_x);
        // Asked for once here so that the list can take row input before its first paint;
        // list_paint asks again each time.
        list_request_description(w);
        return hwnd(w->handle);
    });
}

extern "C" UI_API UI_HWND create_framed_list_by_template(UI_HWND dialog, int template_id,
                                                         int list_id, int header_id,
                                                         int frame_options, int header_options) {
    return on_ui([&]() -> UI_HWND {
        Window* d = find(dialog);
        PlaceHolder ph;
        // The ids are checked first because take_place_holder destroys the template control. That
        // control still exists here, so header_id may not be the template's id, while list_id may.
        if (d == nullptr || header_id == list_id || child_by_id(d, header_id) != nullptr ||
            !take_place_holder(d, template_id, list_id, ph))
            return nullptr;
        d = find(dialog);
        if (d == nullptr)
            return nullptr;
        // The header takes the top 18 pixels: a place holder from 40 to 200 splits at 58. One from
        // 40 to 50 splits at 50, leaving the rows an empty rectangle instead of an inverted one.
        int split = std::min(ph.rect.bottom, ph.rect.top + UI_LIST_HEADER_HEIGHT);
        UI_RECT head{ph.rect.left, ph.rect.top, ph.rect.right, split};
        UI_RECT rows{ph.rect.left, split, ph.rect.right, ph.rect.bottom};
        std::vector<Column> columns = parse_columns(ph.text, d->base_x);
        Window* h = new_child("QUI_HEADER", d, head, header_id, ph.position);
        if (h == nullptr)
            return nullptr;
        h->columns = columns;
        // Kept as a handle, since creating the list may invalidate h and the header may have to be
        // removed again.
        uintptr_t hh = h->handle;
        d = find(dialog);
        // One place further on, so the list directly follows its header in the child order.
        Window* w = d ? new_child("QUI_LIST", d, rows, list_id, ph.position + 1) : nullptr;
        if (w == nullptr) {
            // The pair is made whole or not at all: a header without its list is not left behind.
            destroy_window_now(hh);
            return nullptr;
        }
        w->columns = columns;
        w->list->framed = true;
        w->list->frame_options = frame_options;
        w->list->header_options = header_options;
        list_request_description(w);
        return hwnd(w->handle);
    });
}

extern "C" UI_API int ui_list_set_lock(UI_HWND list, UI_LIST_LOCK_FN lock, UI_LIST_LOCK_FN unlock) {
    // Both or neither: OwnerLock calls each one on its own, so a lone lock would never be released
    // and a lone unlock would release what was not taken.
    if ((lock == nullptr) != (unlock == nullptr))
        return 0;
    return on_ui([&] {
        Window* w = find(list);
        if (w == nullptr || !w->list)
            return 0;
        w->list->lock = lock;
        w->list->unlock = unlock;
        return 1;
    });
}

extern "C" UI_API int ui_list_get_lock(UI_HWND list, UI_LIST_LOCK_FN* lock,
                                       UI_LIST_LOCK_FN* unlock) {
    // Cleared before the lookup, so a failed call leaves null in the outputs and not stale values.
    // Either output may be left out.
    if (lock != nullptr)
        *lock = nullptr;
    if (unlock != nullptr)
        *unlock = nullptr;
    return on_ui([&] {
        Window* w = find(list);
        if (w == nullptr || !w->list)
            return 0;
        if (lock != nullptr)
            *lock = w->list->lock;
        if (unlock != nullptr)
            *unlock = w->list->unlock;
        return 1;
    });
}

// Dialogs made from templates: modeless, modal with a nested loop, and the
// dialog library's standard frame.
#include <cstring>

#include "platform/ui/standard_frame.h"
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

namespace {

// Horizontal units are quarters of base_x, vertical ones eighths of base_y. The right and bottom
// edges are the converted origin plus the converted size, so rounding of the position does not
// alter the size. At base 6 by 13, x 4 and width 50 give left 6 and right 81.
UI_RECT dialog_rect(const Window* dlg, int x, int y, int width, int height) {
    int left = dialog_units(x, dlg->base_x, 4);
    int top = dialog_units(y, dlg->base_y, 8);
    return UI_RECT{left, top, clamp_coord(int64_t(left) + dialog_units(width, dlg->base_x, 4)),
                   clamp_coord(int64_t(top) + dialog_units(height, dlg->base_y, 8))};
}

void set_base_units(Window* dlg, const UI_DIALOG_TEMPLATE* t) {
    // The average character cell of the template's font; 8 points gives 6 by 13.
    int points = t->point_size > 0 && t->point_size < 100 ? t->point_size : 8;
    // Adding 4 before dividing by 8 rounds to the nearest pixel: 10 points give 64 / 8 = 8 wide
    // and 134 / 8 = 16 high.
    dlg->base_x = (6 * points + 4) / 8;
    dlg->base_y = (13 * points + 4) / 8;
}

bool add_controls(Window* dlg, const UI_DIALOG_TEMPLATE* t) {
    uintptr_t handle = dlg->handle;
    for (int i = 0; i < t->control_count; ++i) {
        const UI_CONTROL_TEMPLATE& c = t->controls[i];
        // Looked up again for each control, in case creating the previous one destroyed the
        // dialog; a kept pointer would then dangle.
        Window* d = find(handle);
        if (d == nullptr)
            return false;
        UI_RECT r = dialog_rect(d, c.x, c.y, c.width, c.height);
        if (create_window_now(c.class_name, c.text, c.style | UI_WS_CHILD, r, hwnd(handle), c.id,
                              d->instance, Kind::window) == nullptr)
            return false;
    }
    return true;
}

// The window of a template, without its controls; null when unusable.
Window* make_dialog_window(void* instance, const UI_DIALOG_TEMPLATE* t, UI_HWND parent) {
    const char* class_name = t->class_name ? t->class_name : "#32770";
    ClassInfo* cls = find_class(class_name);
    // The extra bytes are where make_dialog stores the dialog procedure and ui_def_dialog_proc
    // reads it, so a class without them cannot serve as a dialog.
    if (cls == nullptr || cls->wc.window_extra < UI_DLGWINDOWEXTRA)
        return nullptr;
    // Only carries the base units: the rectangle must be known before the real window can be
    // created.
    Window probe;
    set_base_units(&probe, t);
    UI_RECT r = dialog_rect(&probe, t->x, t->y, t->width, t->height);
    // The template gives the client area; the frame comes on top of it.
    int nc = border_of(t->style);
    r.right = clamp_coord(int64_t(r.right) + 2 * nc);
    r.bottom = clamp_coord(int64_t(r.bottom) + 2 * nc + caption_of(t->style));
    Window* p = find(parent);
    // A dialog that is not a child is placed in screen coordinates, so the template's position is
    // shifted by the parent's client origin. A child keeps its position as given.
    if (p != nullptr && !(t->style & UI_WS_CHILD)) {
        UI_POINT o = client_origin_on_screen(p);
        r = UI_RECT{clamp_coord(int64_t(r.left) + o.x), clamp_coord(int64_t(r.top) + o.y),
                    clamp_coord(int64_t(r.right) + o.x), clamp_coord(int64_t(r.bottom) + o.y)};
    }
    // The visible style is held back so that the dialog does not appear half built; make_dialog
    // shows it once the controls exist and UI_WM_INITDIALOG has been handled.
    UI_HWND h = create_window_now(class_name, t->caption, t->style & ~UI_WS_VISIBLE, r, parent, 0,
                                  instance, Kind::dialog);
    Window* w = find(h);
    if (w == nullptr)
        return nullptr;
    // The probe's units are gone with it, and the real window needs its own for add_controls and
    // ui_map_dialog_rect.
    set_base_units(w, t);
    w->dialog_template = t;
    return w;
}

UI_HWND make_dialog(void* instance, const char* name, UI_HWND parent, UI_DLGPROC proc,
                    UI_LPARAM param, bool modal) {
    const UI_DIALOG_TEMPLATE* t = ui_find_dialog_template(instance, name);
    // A null parent is fine, but a handle that names no window is refused before anything is
    // created.
    if (t == nullptr || (parent != nullptr && find(parent) == nullptr))
        return nullptr;
    Window* w = make_dialog_window(instance, t, parent);
    if (w == nullptr)
        return nullptr;
    uintptr_t handle = w->handle;
    w->modal = modal;
    intptr_t p = reinterpret_cast<intptr_t>(proc);
    // Must precede the controls and UI_WM_INITDIALOG, because ui_def_dialog_proc reads the
    // procedure from here. It is copied bytewise, as extra is not guaranteed to be aligned for a
    // pointer; no procedure is stored as 0.
    std::memcpy(w->extra.data() + UI_DWLP_DLGPROC, &p, sizeof p);
    if (!add_controls(w, t)) {
        // A control that cannot be created fails the whole dialog, so the partly filled window is
        // removed.
        destroy_window_now(handle);
        return nullptr;
    }
    send_now(hwnd(handle), UI_WM_INITDIALOG, 0, param);
    // The procedure may have destroyed the dialog while handling UI_WM_INITDIALOG, so w is fetched
    // again before use.
    w = find(handle);
    if (w == nullptr)
        return nullptr;
    if (t->style & UI_WS_VISIBLE) {
        w->visible = true;
        invalidate(w, true);
    }
    return hwnd(handle);
}

intptr_t run_modal(UI_HWND dialog, UI_HWND owner) {
    uintptr_t handle = reinterpret_cast<uintptr_t>(dialog);
    Window* o = find(owner);
    // Remembered so that an owner which was already disabled, say by another modal dialog, is not
    // enabled at the end.
    bool owner_was_enabled = o != nullptr && o->enabled;
    if (owner_was_enabled)
        ui_enable_window(owner, 0);
    ui_show_window(dialog, UI_SW_SHOW);
    // Waits until the dialog is ended or gone. The procedure may already have called ui_end_dialog
    // during UI_WM_INITDIALOG; the flag it set is still seen here.
    run_nested_loop([handle] {
        Window* d = find(handle);
        return d == nullptr || d->ended;
    });
    // Stays -1 when the dialog was destroyed without ui_end_dialog, as no code was given then.
    intptr_t code = -1;
    if (Window* d = find(handle)) {
        if (d->ended)
            code = d->end_code;
        destroy_window_now(handle);
    }
    if (owner_was_enabled)
        ui_enable_window(owner, 1);
    return code;
}

UI_LRESULT standard_frame_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                               UI_LPARAM lparam) {
    Window* w = find(dialog);
    if (w == nullptr)
        return 0;
    if (message == UI_WM_INITDIALOG) {
        // standard_dialog passes the callback as the creation parameter; it is kept in the window
        // because later UI_WM_COMMAND messages do not carry it.
        w->std_callback = reinterpret_cast<UI_STD_DIALOG_CALLBACK>(lparam);
        if (w->std_callback)
            w->std_callback(dialog, UI_STD_EVENT_CREATED);
        return 1;
    }
    if (message != UI_WM_COMMAND || UI_HIWORD(wparam) != UI_BN_CLICKED)
        return 0;
    return qui_common::standard_frame_button(dialog, UI_LOWORD(wparam), w->std_callback);
}

} // namespace

extern "C" UI_API UI_HWND create_dialog_from_template(void* instance, const char* name,
                                                      UI_HWND parent, UI_DLGPROC proc) {
    if (name == nullptr)
        return nullptr;
    std::string n = name;
    return on_ui([&] { return make_dialog(instance, n.c_str(), parent, proc, 0, false); });
}

extern "C" UI_API intptr_t ui_dialog_box(void* instance, const char* name, UI_HWND owner,
                                         UI_DLGPROC proc, UI_LPARAM param) {
    if (name == nullptr)
        return -1;
    // The copy keeps the name independent of the caller's buffer while the closure runs.
    std::string n = name;
    return on_ui([&]() -> intptr_t {
        UI_HWND dlg = make_dialog(instance, n.c_str(), owner, proc, param, true);
        return dlg ? run_modal(dlg, owner) : -1;
    });
}

extern "C" UI_API int ui_end_dialog(UI_HWND dialog, intptr_t code) {
    return on_ui([&] {
        Window* w = find(dialog);
        if (w == nullptr || w->kind != Kind::dialog)
            return 0;
        // Only marks and hides the dialog, so a procedure that calls this still has its window
        // when it returns. For a modal dialog, run_modal then leaves its loop, reads the code and
        // destroys the window.
        w->ended = true;
        w->end_code = code;
        if (w->visible) {
            w->visible = false;
            changed();
        }
        return 1;
    });
}

extern "C" UI_API UI_LRESULT ui_def_dialog_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                                                UI_LPARAM lparam) {
    Window* w = find(dialog);
    if (w == nullptr || w->extra.size() < UI_DLGWINDOWEXTRA)
        return 0;
    intptr_t p;
    std::memcpy(&p, w->extra.data() + UI_DWLP_DLGPROC, sizeof p);
    if (auto proc = reinterpret_cast<UI_DLGPROC>(p)) {
        UI_LRESULT r = proc(dialog, message, wparam, lparam);
        // Any result other than 0 means the procedure has dealt with the message, and the default
        // below is skipped.
        if (r != 0)
            return r;
    }
    // Closing is turned into a click on Cancel, so a procedure needs to handle only one way out.
    // The command is sent even if there is no such button, with 0 as its handle. The dialog is
    // looked up again because the procedure may have destroyed it.
    if (message == UI_WM_CLOSE && find(dialog) != nullptr) {
        Window* cancel = child_by_id(find(dialog), UI_IDCANCEL);
        send_now(dialog, UI_WM_COMMAND, UI_MAKEWPARAM(UI_IDCANCEL, UI_BN_CLICKED),
                 static_cast<UI_LPARAM>(cancel ? cancel->handle : 0));
    }
    return 0;
}

extern "C" UI_API int ui_map_dialog_rect(UI_HWND dialog, UI_RECT* rect) {
    if (rect == nullptr)
        return 0;
    // Each edge is converted on its own, as a position, and written back in place. If the window
    // is not a dialog, the rectangle is left alone.
    return on_ui([&] {
        Window* w = find(dialog);
        if (w == nullptr || w->kind != Kind::dialog)
            return 0;
        *rect = UI_RECT{
            dialog_units(rect->left, w->base_x, 4), dialog_units(rect->top, w->base_y, 8),
            dialog_units(rect->right, w->base_x, 4), dialog_units(rect->bottom, w->base_y, 8)};
        return 1;
    });
}

extern "C" UI_API int standard_dialog_setup(UI_HWND dialog, void* instance) {
    (void)instance;
    return on_ui([&] {
        Window* w = find(dialog);
        if (w == nullptr)
            return 0;
        w->standard_look = true;
        invalidate(w, true);
        return 1;
    });
}

extern "C" UI_API int standard_dialog(UI_HWND owner, void* instance, const char* template_name,
                                      UI_STD_DIALOG_CALLBACK callback) {
    intptr_t r = ui_dialog_box(instance, template_name, owner, standard_frame_proc,
                               reinterpret_cast<UI_LPARAM>(callback));
    // Cancel gives 0 and a dialog that could not be made gives -1; both are reported as 0.
    return r == 1 ? 1 : 0;
}

// The standard frame whose OK the callback may refuse.  Built on the layer's
// public calls only: the callback travels in the dialog's user value.
#include "platform/ui/standard_dialog_checked.h"

#include "platform/ui/window.h"

namespace {

// Runs a dialog whose OK, Cancel and Help clicks are answered here. The callback pointer enters as
// the dialog's init parameter, is stored in the user value on UI_WM_INITDIALOG, and is read back
// through callback_of for each click. The store therefore has to come before the first lookup.
UI_STD_DIALOG_CALLBACK callback_of(UI_HWND dialog) {
    return reinterpret_cast<UI_STD_DIALOG_CALLBACK>(ui_get_window_long(dialog, UI_DWLP_USER));
}

UI_LRESULT on_command(UI_HWND dialog, unsigned id) {
    UI_STD_DIALOG_CALLBACK callback = callback_of(dialog);
    switch (id) {
    case UI_IDOK:
        if (callback == nullptr || callback(dialog, UI_STD_EVENT_OK) == 0)
            ui_end_dialog(dialog, 1);
        return 1;
    case UI_IDCANCEL:
        ui_end_dialog(dialog, 0);
        return 1;
    case UI_STD_ID_HELP:
        if (callback)
            callback(dialog, UI_STD_EVENT_HELP);
        return 1;
    default:
        return 0;
    }
}

UI_LRESULT checked_frame_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                              UI_LPARAM lparam) {
    if (message == UI_WM_INITDIALOG) {
        ui_set_window_long(dialog, UI_DWLP_USER, static_cast<intptr_t>(lparam));
        if (UI_STD_DIALOG_CALLBACK callback = callback_of(dialog))
            callback(dialog, UI_STD_EVENT_CREATED);
        return 1;
    }
    // Notifications other than clicks also arrive as UI_WM_COMMAND, so the code in the high word
    // is checked before the id in the low word is used.
    if (message != UI_WM_COMMAND || UI_HIWORD(wparam) != UI_BN_CLICKED)
        return 0;
    return on_command(dialog, UI_LOWORD(wparam));
}

} // namespace

extern "C" UI_API int standard_dialog_checked(UI_HWND owner, void* instance,
                                              const char* template_name,
                                              UI_STD_DIALOG_CALLBACK callback) {
    intptr_t r = ui_dialog_box(instance, template_name, owner, checked_frame_proc,
                               reinterpret_cast<UI_LPARAM>(callback));
    // Any other end code, such as the -1 of a dialog that was destroyed, is reported as 0, like
    // Cancel.
    return r == 1 ? 1 : 0;
}

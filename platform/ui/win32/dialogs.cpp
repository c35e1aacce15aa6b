// Dialogs from the module's resources: modeless, modal, and the dialog
// library's standard frame.  The dialog procedures of our headers are plain
// functions; the system gets an adapter that finds the procedure through a
// window property set on the initialisation message.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/standard_frame.h"
#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

namespace {

// Creates dialogs from resource templates and routes their messages to plain procedures. The
// creating calls pass a DialogBinding from their own stack as the initialisation parameter;
// dialog_adapter reads it at WM_INITDIALOG, stores the procedure as a window property and looks it
// up there for later messages. standard_frame_proc is itself such a procedure, so standard_dialog
// takes the same path with its callback as the parameter. The table of template records stands
// apart, under its own lock, and plays no part in creating a window.
const char kProcProperty[] = "qui.dialog.proc";
const char kStandardProperty[] = "qui.standard.callback";
const char kStandardLook[] = "qui.standard.look";

std::mutex g_templates_lock;
// Allocated and never destroyed, so lookups still work while statics are torn down at exit. It
// holds bare pointers: a registered record must stay alive as long as it can be looked up.
auto& g_templates = *new std::map<std::pair<void*, std::string>, const UI_DIALOG_TEMPLATE*>();

std::string lower(std::string text) {
    // The character goes through unsigned char because tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

HANDLE as_handle(UI_DLGPROC proc) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<void*>(proc));
}

UI_LRESULT standard_frame_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                               UI_LPARAM lparam) {
    HWND h = win(dialog);
    if (message == WM_INITDIALOG) {
        SetPropA(h, kStandardProperty, reinterpret_cast<HANDLE>(lparam));
        auto callback = reinterpret_cast<UI_STD_DIALOG_CALLBACK>(lparam);
        if (callback != nullptr)
            callback(dialog, UI_STD_EVENT_CREATED);
        // A nonzero answer lets the system give the focus to the dialog's first suitable control.
        return 1;
    }
    if (message == WM_NCDESTROY) {
        RemovePropA(h, kStandardProperty);
        RemovePropA(h, kStandardLook);
        return 0;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED)
        return 0;
    return qui_common::standard_frame_button(
        dialog, LOWORD(wparam),
        reinterpret_cast<UI_STD_DIALOG_CALLBACK>(GetPropA(h, kStandardProperty)));
}

} // namespace

namespace qui_win32 {

INT_PTR CALLBACK dialog_adapter(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* binding = reinterpret_cast<const DialogBinding*>(lparam);
        // With no procedure to call, no property is set either, so later messages get FALSE and
        // the system's default handling.
        if (binding == nullptr || binding->proc == nullptr)
            return TRUE;
        // Set before the procedure runs, so that messages its initialisation causes already find
        // it. The binding itself is gone once the creating call returns; only the procedure is
        // kept.
        SetPropA(dialog, kProcProperty, as_handle(binding->proc));
        return binding->proc(ui(dialog), message, wparam, binding->param);
    }
    auto proc = reinterpret_cast<UI_DLGPROC>(GetPropA(dialog, kProcProperty));
    // Messages before the initialisation (the font) find no procedure yet.
    if (proc == nullptr)
        return FALSE;
    INT_PTR result = proc(ui(dialog), message, wparam, lparam);
    // Removed after the call, so the procedure still sees this last message; a window's properties
    // have to be taken off before it is gone.
    if (message == WM_NCDESTROY)
        RemovePropA(dialog, kProcProperty);
    return result;
}

} // namespace qui_win32

extern "C" {

// The templates live among the module's resources; the records handed here
// are only kept, for a caller that asks for them by name.
UI_API int ui_register_dialog_template(void* instance, const UI_DIALOG_TEMPLATE* dialog_template) {
    // A template without controls may have a null control array; a positive count may not.
    if (dialog_template == nullptr || dialog_template->name == nullptr ||
        dialog_template->name[0] == '\0' || dialog_template->control_count < 0 ||
        (dialog_template->control_count > 0 && dialog_template->controls == nullptr))
        return 0;
    std::lock_guard<std::mutex> hold(g_templates_lock);
    // The instance is part of the key, so two modules can use the same name. Registering "Main"
    // and then "MAIN" for one instance leaves the second record, as both become "main".
    g_templates[{instance, lower(dialog_template->name)}] = dialog_template;
    return 1;
}

UI_API const UI_DIALOG_TEMPLATE* ui_find_dialog_template(void* instance, const char* name) {
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_templates_lock);
    auto it = g_templates.find({instance, lower(name)});
    return it != g_templates.end() ? it->second : nullptr;
}

UI_API UI_HWND create_dialog_from_template(void* instance, const char* name, UI_HWND parent,
                                           UI_DLGPROC proc) {
    if (name == nullptr)
        return nullptr;
    auto module = static_cast<HINSTANCE>(instance);
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5)); // RT_DIALOG
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    auto* data =
        loaded != nullptr ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    if (data == nullptr)
        return nullptr;
    ensure_layer_classes();
    DialogBinding binding{proc, 0};
    // The binding can live on this stack because WM_INITDIALOG is sent before the call returns.
    // With a null procedure there is no adapter, and nothing reads the binding.
    HWND dialog = CreateDialogIndirectParamA(module, data, win(parent),
                                             proc != nullptr ? dialog_adapter : nullptr,
                                             reinterpret_cast<LPARAM>(&binding));
    FreeResource(loaded);
    return ui(dialog);
}

UI_API intptr_t ui_dialog_box(void* instance, const char* name, UI_HWND owner, UI_DLGPROC proc,
                              UI_LPARAM param) {
    if (name == nullptr)
        return -1;
    ensure_layer_classes();
    DialogBinding binding{proc, param};
    // Returns only after the dialog has ended, so the binding outlives its use. The result is the
    // code given to ui_end_dialog; -1 also stands for a failure to create, as for a null name
    // above.
    return DialogBoxParamA(static_cast<HINSTANCE>(instance), name, win(owner), dialog_adapter,
                           reinterpret_cast<LPARAM>(&binding));
}

UI_API int ui_end_dialog(UI_HWND dialog, intptr_t code) {
    return EndDialog(win(dialog), code) ? 1 : 0;
}

UI_API UI_LRESULT ui_def_dialog_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                                     UI_LPARAM lparam) {
    return DefDlgProcA(win(dialog), message, wparam, lparam);
}

UI_API int ui_map_dialog_rect(UI_HWND dialog, UI_RECT* rect) {
    // Converts the rectangle in place from dialog units to pixels, which depend on the dialog's
    // font.
    return rect != nullptr && MapDialogRect(win(dialog), reinterpret_cast<RECT*>(rect)) ? 1 : 0;
}

UI_API int standard_dialog_setup(UI_HWND dialog, void* /*instance*/) {
    if (!IsWindow(win(dialog)))
        return 0;
    SetPropA(win(dialog), kStandardLook, reinterpret_cast<HANDLE>(1));
    return 1;
}

UI_API int standard_dialog(UI_HWND owner, void* instance, const char* template_name,
                           UI_STD_DIALOG_CALLBACK callback) {
    intptr_t r = ui_dialog_box(instance, template_name, owner, standard_frame_proc,
                               reinterpret_cast<UI_LPARAM>(callback));
    // Only the end code 1 counts as accepted: 0, any other code and the -1 of a failed creation
    // all become 0.
    return r == 1 ? 1 : 0;
}

} // extern "C"

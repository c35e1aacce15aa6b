/* Dialogs: templates as data, registered per module instance, and dialogs
 * created from them, modeless or modal. */
#ifndef QB_UI_DIALOG_H
#define QB_UI_DIALOG_H

#include "platform/ui/window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UI_LRESULT (*UI_DLGPROC)(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                                 UI_LPARAM lparam);

/* Positions and sizes in dialog units. */
typedef struct UI_CONTROL_TEMPLATE {
    int id;
    const char* class_name; /* "BUTTON", "STATIC", "EDIT", "COMBOBOX" or a registered class */
    uint32_t style;
    int x, y, width, height;
    const char* text;
} UI_CONTROL_TEMPLATE;

typedef struct UI_DIALOG_TEMPLATE {
    const char* name;
    uint32_t style;
    int x, y, width, height;
    const char* caption;
    const char* class_name; /* null: the layer's dialog class */
    const char* font;
    int point_size;
    const UI_CONTROL_TEMPLATE* controls;
    int control_count;
} UI_DIALOG_TEMPLATE;

/* Registers a template under its name for a module instance; a later one of
 * the same name replaces it.  The record and its texts must outlive the
 * registration (templates are static data).  Returns 1, or 0 when unusable. */
UI_API int ui_register_dialog_template(void* instance, const UI_DIALOG_TEMPLATE* dialog_template);
/* The template of that name (without regard to case), or null. */
UI_API const UI_DIALOG_TEMPLATE* ui_find_dialog_template(void* instance, const char* name);

/* Creates a modeless dialog from the instance's template of that name, as a
 * child (or owned window) of parent, with the class the template names.  The
 * dialog procedure (or none) gets UI_WM_INITDIALOG with a parameter of 0.
 * Returns the dialog or null when the template or its class is missing, or
 * the class lacks UI_DLGWINDOWEXTRA extra bytes. */
UI_API UI_HWND create_dialog_from_template(void* instance, const char* name, UI_HWND parent,
                                           UI_DLGPROC proc);
/* Runs a dialog modally: the owner is disabled, a nested loop runs until
 * ui_end_dialog; returns the code given there, or -1 when it cannot be made. */
UI_API intptr_t ui_dialog_box(void* instance, const char* name, UI_HWND owner, UI_DLGPROC proc,
                              UI_LPARAM param);
UI_API int ui_end_dialog(UI_HWND dialog, intptr_t code);
/* Default processing of a dialog: hands the message to its dialog procedure. */
UI_API UI_LRESULT ui_def_dialog_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                                     UI_LPARAM lparam);
/* Converts a rectangle in the dialog's units to pixels. */
UI_API int ui_map_dialog_rect(UI_HWND dialog, UI_RECT* rect);

/* The dialog library's standard frame. */
enum { UI_STD_EVENT_CREATED = 1, UI_STD_EVENT_OK = 3, UI_STD_EVENT_HELP = 4 };
/* The standard frame's Help button id. */
enum { UI_STD_ID_HELP = 9 };
typedef int (*UI_STD_DIALOG_CALLBACK)(UI_HWND dialog, int event);
/* Gives a dialog the standard look; 1 on success. */
UI_API int standard_dialog_setup(UI_HWND dialog, void* instance);
/* Runs the template modally over owner: the callback hears event 1 once the
 * dialog exists, 3 when OK (id 1) is pressed (the dialog then ends with 1,
 * unless the callback answers with a result other than 0: it has refused the
 * input and the dialog stays open), 4 when Help (id 9) is pressed; Cancel
 * (id 2) ends it with 0.  Returns 1 after an OK that was taken, 0 otherwise. */
UI_API int standard_dialog(UI_HWND owner, void* instance, const char* template_name,
                           UI_STD_DIALOG_CALLBACK callback);

#ifdef __cplusplus
}
#endif

#endif

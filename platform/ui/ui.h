/* The window layer: windows, dialogs from templates, controls, messages, the
 * list control, the clipboard, and a front-end interface.  Owned by one UI
 * thread.  A send from another thread is carried out on the UI thread while the
 * sender waits; when no UI thread runs a loop (tests without one), a send is
 * carried out on the caller's thread.
 *
 * This header holds the calls the module makes; the layer's full interface is
 * in the headers beside it.
 */
#ifndef QB_UI_H
#define QB_UI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(QB_BUILDING_UI)
#define UI_API __declspec(dllexport)
#else
#define UI_API __declspec(dllimport)
#endif
#else
#define UI_API __attribute__((visibility("default")))
#endif

typedef struct UI_WINDOW* UI_HWND;
typedef uintptr_t UI_WPARAM;
typedef intptr_t UI_LPARAM;
typedef intptr_t UI_LRESULT;
typedef UI_LRESULT (*UI_WNDPROC)(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                 UI_LPARAM lparam);

enum {
    UI_WM_GETMINMAXINFO = 36,
    UI_WM_COMMAND = 273,
    UI_MSG_LIST_DESCRIBE = 1611,
    UI_MSG_LIST_REDRAW = 1613,
    UI_MSG_LIST_ACTIVATED = 1622,
    UI_MSG_LIST_RELEASE = 0x64E,
    UI_MSG_LIST_SET_CURRENT = 0x652,
    UI_MSG_HOST_RESIZE = 2371
};

/* The text of string id among the resources of a module instance, or null
 * when the instance has no such string (or the platform keeps no string
 * resources in its libraries).  The text stays valid until the process ends. */
UI_API const char* ui_load_string_resource(void* instance, int id);

UI_API UI_HWND ui_get_dlg_item(UI_HWND dialog, int id);
UI_API int ui_set_dlg_item_text(UI_HWND dialog, int id, const char* text);
UI_API int ui_get_dlg_item_text(UI_HWND dialog, int id, char* buffer, int size);
UI_API int ui_enable_dlg_item(UI_HWND dialog, int id, int enable);
UI_API int ui_check_dlg_button(UI_HWND dialog, int id, int checked);
UI_API int ui_is_dlg_button_checked(UI_HWND dialog, int id);
UI_API UI_LRESULT ui_send_message(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                  UI_LPARAM lparam);
UI_API UI_LRESULT ui_send_dlg_item_message(UI_HWND dialog, int id, unsigned message,
                                           UI_WPARAM wparam, UI_LPARAM lparam);

#ifdef __cplusplus
}
#endif

#endif

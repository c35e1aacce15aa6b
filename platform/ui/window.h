/* Windows and window classes of the window layer. */
#ifndef QB_UI_WINDOW_H
#define QB_UI_WINDOW_H

#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t UI_ATOM;
typedef intptr_t UI_CURSOR;
typedef uint32_t UI_COLORREF;

#define UI_RGB(r, g, b)                                                                            \
    ((UI_COLORREF)(((uint32_t)(uint8_t)(r)) | ((uint32_t)(uint8_t)(g) << 8) |                      \
                   ((uint32_t)(uint8_t)(b) << 16)))

/* System colour indices. */
enum {
    UI_COLOR_WINDOW = 5,
    UI_COLOR_WINDOWTEXT = 8,
    UI_COLOR_HIGHLIGHT = 13,
    UI_COLOR_HIGHLIGHTTEXT = 14,
    UI_COLOR_BTNFACE = 15,
    UI_COLOR_GRAYTEXT = 17
};
UI_API UI_COLORREF ui_get_sys_color(int index);

/* Standard cursors. */
enum { UI_IDC_ARROW = 32512, UI_IDC_WAIT = 32514 };
/* instance 0 with a standard id gives that cursor; anything else gives 0. */
UI_API UI_CURSOR ui_load_cursor(void* instance, int id);
/* Sets the cursor shown; returns the one shown before. */
UI_API UI_CURSOR ui_set_cursor(UI_CURSOR cursor);

/* A dialog's class reserves this many window extra bytes for the dialog
 * manager: the message result, the dialog procedure and the user value, each
 * pointer-wide, at the offsets below. */
#define UI_DLGWINDOWEXTRA 30
#define UI_DWLP_MSGRESULT 0
#define UI_DWLP_DLGPROC ((int)sizeof(void*))
#define UI_DWLP_USER ((int)(2 * sizeof(void*)))

typedef struct UI_WNDCLASS {
    unsigned style;
    UI_WNDPROC proc;
    int class_extra;
    int window_extra; /* 0 .. 1024 */
    void* instance;
    intptr_t icon;
    UI_CURSOR cursor;
    intptr_t background; /* a system colour index + 1, or 0 */
    const char* menu_name;
    const char* class_name;
} UI_WNDCLASS;

/* Registers a class by name (names compare without regard to case).  Returns
 * its atom, or 0 when the name is taken, empty or the record is unusable. */
UI_API UI_ATOM ui_register_class(const UI_WNDCLASS* wc);
UI_API int ui_unregister_class(const char* class_name, void* instance);
/* Fills *wc (class_name points into the layer); 1 when the class exists. */
UI_API int ui_get_class_info(const char* class_name, UI_WNDCLASS* wc);

/* Creates a window of a registered or built-in class ("BUTTON", "STATIC",
 * "EDIT", "COMBOBOX", "QUI_FRAME").  x, y are in the parent's client area
 * (the screen for a window without parent); sizes in pixels.  The new window
 * gets UI_WM_CREATE; a result of -1 from it refuses the creation. */
UI_API UI_HWND ui_create_window(const char* class_name, const char* text, uint32_t style, int x,
                                int y, int width, int height, UI_HWND parent, int id,
                                void* instance);
/* Destroys a window and its children (each gets UI_WM_DESTROY). */
UI_API int ui_destroy_window(UI_HWND window);
UI_API int ui_is_window(UI_HWND window);
UI_API UI_LRESULT ui_def_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                     UI_LPARAM lparam);

UI_API UI_HWND ui_get_parent(UI_HWND window);
UI_API UI_HWND ui_get_desktop_window(void);
UI_API int ui_get_dlg_ctrl_id(UI_HWND window);
UI_API uint32_t ui_get_window_style(UI_HWND window);
UI_API int ui_get_class_name(UI_HWND window, char* buffer, int size);
UI_API void* ui_get_window_instance(UI_HWND window);

/* Texts: lengths are in bytes; buffers are always terminated. */
UI_API int ui_set_window_text(UI_HWND window, const char* text);
UI_API int ui_get_window_text(UI_HWND window, char* buffer, int size);
UI_API int ui_get_window_text_length(UI_HWND window);

UI_API int ui_enable_window(UI_HWND window, int enable);
UI_API int ui_is_window_enabled(UI_HWND window);
enum { UI_SW_HIDE = 0, UI_SW_SHOW = 5 };
UI_API int ui_show_window(UI_HWND window, int command);
UI_API int ui_is_window_visible(UI_HWND window);

/* Geometry, in pixels.  A window with UI_WS_BORDER has a one-pixel frame
 * around its client area; one with UI_WS_CAPTION also a caption bar.  Sizes
 * are kept within 0 .. UI_MAX_COORD and positions within +-UI_MAX_COORD. */
#define UI_MAX_COORD 32767
UI_API int ui_move_window(UI_HWND window, int x, int y, int width, int height, int repaint);
enum { UI_SWP_NOSIZE = 0x1, UI_SWP_NOMOVE = 0x2, UI_SWP_NOZORDER = 0x4, UI_SWP_NOREDRAW = 0x8 };
UI_API int ui_set_window_pos(UI_HWND window, UI_HWND insert_after, int x, int y, int width,
                             int height, unsigned flags);
UI_API int ui_get_window_rect(UI_HWND window, UI_RECT* screen_rect);
UI_API int ui_get_client_rect(UI_HWND window, UI_RECT* rect);
UI_API int ui_client_to_screen(UI_HWND window, UI_POINT* point);
UI_API int ui_screen_to_client(UI_HWND window, UI_POINT* point);
/* The desktop's size, which a front end may set (default 1024 x 768). */
UI_API void ui_set_desktop_size(int width, int height);

/* Marks the window (rect null: all of it) for painting; erase asks for the
 * background to be erased first.  Painting happens when the UI thread is idle
 * or a front end takes a snapshot; ui_update_window paints at once. */
UI_API int ui_invalidate_rect(UI_HWND window, const UI_RECT* rect, int erase);
UI_API int ui_update_window(UI_HWND window);

/* Window extra bytes (pointer-wide values); 0 on a bad offset. */
UI_API intptr_t ui_get_window_long(UI_HWND window, int offset);
UI_API intptr_t ui_set_window_long(UI_HWND window, int offset, intptr_t value);

UI_API UI_HWND ui_get_focus(void);
/* Returns the window that had the focus. */
UI_API UI_HWND ui_set_focus(UI_HWND window);

/* Sees every message sent through the layer before its procedure does: a
 * debugging and testing aid.  Null removes it. */
typedef void (*UI_MESSAGE_OBSERVER)(UI_HWND window, unsigned message, UI_WPARAM wparam,
                                    UI_LPARAM lparam, void* context);
UI_API void ui_set_message_observer(UI_MESSAGE_OBSERVER observer, void* context);

/* Tests only: destroys every window and forgets classes, templates and the
 * clipboard.  Must not be called while a UI loop runs. */
UI_API void ui_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif

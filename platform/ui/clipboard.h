/* The clipboard: plain text, one owner at a time. */
#ifndef QB_UI_CLIPBOARD_H
#define QB_UI_CLIPBOARD_H

#include "platform/ui/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the clipboard's contents by text on behalf of owner (a window or
 * null).  Returns 1, or 0 when owner is given but is no window. */
UI_API int ui_clipboard_set_text(UI_HWND owner, const char* text);
/* Copies the text (terminated, cut to size - 1); returns the full length, or
 * -1 when the clipboard holds no text. */
UI_API int ui_clipboard_get_text(char* buffer, int size);
/* Counts every change of the clipboard. */
UI_API unsigned ui_clipboard_sequence(void);
UI_API UI_HWND ui_clipboard_owner(void);

#ifdef __cplusplus
}
#endif

#endif

/* The dialog library's standard frame, with a callback that may refuse OK. */
#ifndef QB_UI_STANDARD_DIALOG_CHECKED_H
#define QB_UI_STANDARD_DIALOG_CHECKED_H

#include "platform/ui/dialog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As standard_dialog (events 1, 3 and 4; Cancel and a close end it with 0),
 * except that a callback answering event 3 with a result other than 0 keeps
 * the dialog open: it has refused what was entered, and says why in the
 * dialog.  Returns 1 after an OK that was taken, 0 otherwise. */
UI_API int standard_dialog_checked(UI_HWND owner, void* instance, const char* template_name,
                                   UI_STD_DIALOG_CALLBACK callback);

#ifdef __cplusplus
}
#endif

#endif

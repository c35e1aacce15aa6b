// The configuration dialog "CONFIG": the module's settings and the list of
// mailbox definitions, run modally over the host's window.
#pragma once

#include "platform/baselib/baselib.h"
#include "platform/ui/dialog.h"

// Runs "CONFIG" modally with the host's window as owner and gives the focus
// back to the window that had it.  1 after Save, 2 after Cancel, -1 when the
// dialog cannot be shown.
int show_config_dialog();

// The dialog procedure of "CONFIG".
UI_LRESULT config_dialog_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam);

// The dialog's list of definitions (ACCOUNT_ENTRY items); it outlives the
// dialog and is refilled from the account file at every opening.
LIST* config_accounts_list();

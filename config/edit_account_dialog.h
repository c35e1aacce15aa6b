// The editor of one mailbox definition, "CONFIGE", in the dialog library's
// standard frame.
#pragma once

#include "config/account.h"
#include "platform/ui/dialog.h"

// Runs "CONFIGE" over owner for entry.  1 when the user confirmed with OK (the
// entry then holds what was entered); 0 otherwise, the entry unchanged.
int edit_account_dialog(UI_HWND owner, ACCOUNT_ENTRY* entry);

// The frame's callback: event 1 fills the controls from the entry, 3 (OK)
// stores them into it, 4 shows the help.  Answers 0, except for an OK whose
// definition could not be written so that it reads back: the reason is then
// shown in the dialog, the entry is left alone and the answer 1 keeps the
// dialog open.
int edit_account_callback(UI_HWND dialog, int event);

// Texts of dialog controls as the configuration dialogs take them.
#pragma once

#include "platform/ui/ui.h"

// Replaces *slot by a heap copy of the control's text (up to 255
// characters), or by null when the control is empty; the previous text is
// freed.  The slot's text is released with std::free.
void read_dialog_text_copy(UI_HWND dialog, int id, char** slot);

// Shows text (null: nothing) in the dialog's message line.
void show_dialog_message(UI_HWND dialog, int id, const char* text);

// What the configuration dialog's parts share while "CONFIG" is open.
#pragma once

#include "platform/baselib/baselib.h"
#include "platform/ui/ui.h"

struct CONFIG_DIALOG_DATA {
    LIST accounts{}; // ACCOUNT_ENTRY items, refilled at every opening
    // The account file was not read whole: writing this list over it would
    // lose the definitions that were not read, so the list is not saved.
    bool list_unsavable = false;
    // The version of the file that the list was read from: a Save refuses to
    // write over changes that another program made since.
    QB_FILE_STAMP read_as{};
};

CONFIG_DIALOG_DATA& config_dialog_data();

// The Save button: checks the fields, writes the account file and the
// settings section.  1 when everything was taken and the dialog may close;
// 0 with the reason in the dialog's message line and nothing changed.
int config_dialog_save(UI_HWND dialog);

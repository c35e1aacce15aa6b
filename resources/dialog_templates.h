// The module's dialog templates, as the window layer takes them.
#pragma once

#include "platform/ui/dialog.h"

// The status panel: "DPC1", class qdlg_dpc.
extern const UI_DIALOG_TEMPLATE kDialogDpc1;
// The configuration dialog "CONFIG" and its mailbox editor "CONFIGE".
extern const UI_DIALOG_TEMPLATE kDialogConfig;
extern const UI_DIALOG_TEMPLATE kDialogConfige;

// Hands the panel's template to the window layer for instance; 1 when it was
// taken.  Calling it again replaces it with itself.
int register_dialog_templates(void* instance);
// Hands both templates of the configuration dialogs to the window layer for
// instance; 1 when both were taken.  Calling it again replaces them with
// themselves.
int register_config_templates(void* instance);

// The module's dialog templates, as the window layer takes them.
#pragma once

#include "platform/ui/dialog.h"

// The status panel: "DPC1", class qdlg_dpc.
extern const UI_DIALOG_TEMPLATE dialog_dpc1;

// Hands every template of the module to the window layer for instance; 1 when
// all were taken.  Calling it again replaces them with themselves.
int register_dialog_templates(void* instance);

// The dialog templates of the configuration dialogs, as the window layer
// takes them.
#pragma once

#include "platform/ui/dialog.h"

extern const UI_DIALOG_TEMPLATE dialog_config;
extern const UI_DIALOG_TEMPLATE dialog_confige;

// Hands both templates to the window layer for instance; 1 when both were
// taken.  Calling it again replaces them with themselves.
int register_config_templates(void* instance);

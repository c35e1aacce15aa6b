// The module's windows as the entry points reach them: the status panel's
// class and creation, and the configuration dialog.
#pragma once

// Registers the status panel's window class; false on failure.
bool panel_register_class();
// Creates the status panel under parent; null when it cannot be created.
void* panel_create(void* parent);
// Runs the modal configuration dialog; its end code.
int config_dialog_run();

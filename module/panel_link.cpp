/*
 * Thin layer between the entry points and the window code: handles cross it as void pointers.
 */
#include "module/panel_link.h"

#include "config/config_dialog.h"
#include "platform/ui/ui.h"
#include "pop3/status_panel.h"

bool panel_register_class() {
    return register_panel_class() != 0;
}

void* panel_create(void* parent) {
    return create_status_panel(static_cast<UI_HWND>(parent));
}

int config_dialog_run() {
    return show_config_dialog();
}

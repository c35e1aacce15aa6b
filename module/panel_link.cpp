#include "module/panel_link.h"

#include "platform/ui/ui.h"

#if __has_include("pop3/status_panel.h")
#include "pop3/status_panel.h"
#define QB_HAVE_STATUS_PANEL 1
#else
// Built before the status panel: the references stay open and are tested.
__attribute__((weak)) int register_panel_class();
__attribute__((weak)) UI_HWND create_status_panel(UI_HWND parent);
#define QB_HAVE_STATUS_PANEL 0
#endif

#if __has_include("config/config_dialog.h")
#include "config/config_dialog.h"
#define QB_HAVE_CONFIG_DIALOG 1
#else
__attribute__((weak)) int show_config_dialog();
#define QB_HAVE_CONFIG_DIALOG 0
#endif

bool panel_register_class() {
#if !QB_HAVE_STATUS_PANEL
    if (&register_panel_class == nullptr) {
        return true;
    }
#endif
    return register_panel_class() != 0;
}

void* panel_create(void* parent) {
#if !QB_HAVE_STATUS_PANEL
    if (&create_status_panel == nullptr) {
        return nullptr;
    }
#endif
    return create_status_panel(static_cast<UI_HWND>(parent));
}

int config_dialog_run() {
#if !QB_HAVE_CONFIG_DIALOG
    if (&show_config_dialog == nullptr) {
        return -1;
    }
#endif
    return show_config_dialog();
}

/*
 * Registers both configuration templates, trying the second even when the first fails.
 */
#include "config/config_dialog_templates.h"

int register_config_templates(void* instance) {
    int ok = ui_register_dialog_template(instance, &dialog_config);
    return ui_register_dialog_template(instance, &dialog_confige) != 0 && ok != 0 ? 1 : 0;
}

// The module's dialog templates handed to the window layer, as the resource
// section of the library would offer them.
#include "resources/dialog_templates.h"

namespace {

const UI_DIALOG_TEMPLATE* const kTemplates[] = {
    &kDialogDpc1,
};

} // namespace

int register_dialog_templates(void* instance) {
    int ok = 1;
    for (const UI_DIALOG_TEMPLATE* t : kTemplates) {
        if (ui_register_dialog_template(instance, t) == 0) {
            ok = 0;
        }
    }
    return ok;
}

int register_config_templates(void* instance) {
    int ok = ui_register_dialog_template(instance, &kDialogConfig);
    return ui_register_dialog_template(instance, &kDialogConfige) != 0 && ok != 0 ? 1 : 0;
}

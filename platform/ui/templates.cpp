// Dialog templates: static data of a module, registered under their names for
// that module's instance, as a resource section would hold them.
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

namespace {

// Keeps a table of dialog templates in the tree, by module instance and then by lower-case name,
// so two modules can use the same name. Registration checks the template first, and a lookup
// returns the very pointer that was registered. Nothing is copied, so a template must outlive its
// entry.
bool usable(const UI_DIALOG_TEMPLATE* t) {
    if (t == nullptr || t->name == nullptr || t->name[0] == 0 || t->control_count < 0)
        return false;
    // A template without controls may leave the array null.
    if (t->control_count > 0 && t->controls == nullptr)
        return false;
    for (int i = 0; i < t->control_count; ++i)
        if (t->controls[i].class_name == nullptr)
            return false;
    return true;
}

} // namespace

extern "C" UI_API int ui_register_dialog_template(void* instance,
                                                  const UI_DIALOG_TEMPLATE* dialog_template) {
    if (!usable(dialog_template))
        return 0;
    return on_ui([&] {
        // Registering a name again for the same instance replaces the earlier template, even when
        // the names differ in case.
        tree().templates[instance][lower(dialog_template->name)] = dialog_template;
        return 1;
    });
}

extern "C" UI_API const UI_DIALOG_TEMPLATE* ui_find_dialog_template(void* instance,
                                                                    const char* name) {
    if (name == nullptr)
        return nullptr;
    std::string key = lower(name);
    return on_ui([&]() -> const UI_DIALOG_TEMPLATE* {
        auto& all = tree().templates;
        auto mod = all.find(instance);
        if (mod == all.end())
            return nullptr;
        auto it = mod->second.find(key);
        return it == mod->second.end() ? nullptr : it->second;
    });
}

// Shared objects carry no string resources: a module keeps its strings in its
// own table.
#include "platform/ui/ui.h"

extern "C" UI_API const char* ui_load_string_resource(void* /*instance*/, int /*id*/) {
    return nullptr;
}

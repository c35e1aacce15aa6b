// The DLL's entry point: the loader hands it the library's instance handle,
// which every string, dialog and window-class lookup of the module goes through.
#include "module/load_hook.h"

// Declared here rather than through the system headers: the entry point takes
// and returns plain values and calls nothing of the system itself.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    return qpmi_library_entry(instance, static_cast<int>(reason), reserved);
}

// The shared library's own part: the loader's attach and detach reach the
// module's load hook through these.  Where the loader calls an entry point of
// the library's own (a DLL's), that entry point calls the hook instead.
#include "module/load_hook.h"

// One address unique to this library, standing in for its instance handle.
extern "C" void* __dso_handle;

namespace {

__attribute__((constructor)) void library_attach() {
    qpmi_library_entry(&__dso_handle, QB_REASON_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void library_detach() {
    qpmi_library_entry(&__dso_handle, QB_REASON_PROCESS_DETACH, nullptr);
}

} // namespace

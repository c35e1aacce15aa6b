/*
 * Loads a shared library and turns its exported names into a table of typed function pointers.
 * load_module opens the library and has find look up each name; the caller's table is filled only
 * when every lookup succeeded. The default path comes from companion_path.
 */
#include "host/module_loader.h"

#include "host/companion_files.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace qhost {

namespace {

template <typename Fn> bool find(void* handle, const char* name, Fn* out, std::string* error) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        *error = std::string("the module has no export ") + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

bool load_module(const std::string& path, ModuleExports* exports, std::string* error) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // instead of a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    // Filled locally, so a failure leaves *exports untouched; the && chain stops at the first
    // missing name, which is the one error reports.
    ModuleExports e;
    bool ok = find(handle, "_qpmi_init", &e.init, error) &&
              find(handle, "_qpmi_startup", &e.startup, error) &&
              find(handle, "_qpmi_state", &e.state, error) &&
              find(handle, "_qpmi_can_process", &e.can_process, error) &&
              find(handle, "_qpmi_config", &e.config, error) &&
              find(handle, "_qpmi_create_dialog", &e.create_dialog, error) &&
              find(handle, "_qpmi_shutdown", &e.shutdown, error);
    if (!ok)
        return false; // left loaded: unloading a library whose hook ran is not safe either
    *exports = e;
    return true;
}

std::string default_module_path() {
    return companion_path("libquorbind.so");
}

} // namespace qhost

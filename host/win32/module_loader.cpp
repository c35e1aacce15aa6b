// Loading quorbind.dll by its seven exports.  The module is never unloaded:
// its worker thread runs until the process ends.
#include "host/module_loader.h"

#include <windows.h>

namespace qhost {

namespace {

// Looks one export up by name and stores it as a function pointer of the type that out asks for;
// out is left alone when the name is missing.
template <typename Fn> bool find(HMODULE module, const char* name, Fn* out, std::string* error) {
    FARPROC symbol = GetProcAddress(module, name);
    if (symbol == nullptr) {
        *error = std::string("the module has no export ") + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(symbol));
    return true;
}

} // namespace

bool load_module(const std::string& path, ModuleExports* exports, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "cannot load " + path + ": error " + std::to_string(GetLastError());
        return false;
    }
    // Filled in a local record first, so the caller's exports change only when all seven names are
    // found. The && chain stops at the first missing one, and error names that one.
    ModuleExports e;
    bool ok = find(module, "_qpmi_init", &e.init, error) &&
              find(module, "_qpmi_startup", &e.startup, error) &&
              find(module, "_qpmi_state", &e.state, error) &&
              find(module, "_qpmi_can_process", &e.can_process, error) &&
              find(module, "_qpmi_config", &e.config, error) &&
              find(module, "_qpmi_create_dialog", &e.create_dialog, error) &&
              find(module, "_qpmi_shutdown", &e.shutdown, error);
    if (!ok)
        return false;
    *exports = e;
    return true;
}

// The module is looked for beside the program: C:\q\host.exe gives C:\q\quorbind.dll.
std::string default_module_path() {
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length equal to the buffer's size means that the path was cut off.
    if (n == 0 || n >= sizeof buffer)
        return "quorbind.dll";
    std::string exe(buffer, n);
    size_t sep = exe.find_last_of("\\/");
    return (sep == std::string::npos ? std::string(".") : exe.substr(0, sep)) + "\\quorbind.dll";
}

} // namespace qhost

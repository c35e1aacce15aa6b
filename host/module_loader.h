// Loading the module by its seven exports.  The module is never unloaded: its
// worker thread runs until the process ends.
#pragma once

#include <string>

#include "module/qpmi_records.h"

namespace qhost {

struct ModuleExports {
    qpmi_init_fn init = nullptr;
    qpmi_startup_fn startup = nullptr;
    qpmi_state_fn state = nullptr;
    qpmi_can_process_fn can_process = nullptr;
    qpmi_config_fn config = nullptr;
    qpmi_create_dialog_fn create_dialog = nullptr;
    qpmi_shutdown_fn shutdown = nullptr;
};

// False with a reason when the file cannot be loaded or lacks an export.
bool load_module(const std::string& path, ModuleExports* exports, std::string* error);

// libquorbind.so beside the program, or where the package installed it.
std::string default_module_path();

} // namespace qhost

// The host's user interface: the window layer's UI thread, the host's main
// window with the module's status panel in it, the mirror of the module's
// console to the log and standard output, and the module's configuration run
// on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "module/qpmi_records.h"
#include "platform/ui/window.h"

namespace qhost {

struct HostUiConfig {
    qpmi_create_dialog_fn create_dialog = nullptr; // the module's _qpmi_create_dialog
    qpmi_config_fn config = nullptr;               // the module's _qpmi_config
    // Each committed console line, for the host's log (may be empty).
    std::function<void(const std::string& line)> console_line;
    // Committed lines that left the console's list before the mirror saw them.
    std::function<void(int count)> console_missed;
    bool console_to_stdout = true;
    const char* title = "Quorbin/32";
    int width = 640;
    int height = 480;
};

// Call after _qpmi_init and _qpmi_startup succeeded: starts the UI thread,
// creates the main window and, on the UI thread, the module's panel in it,
// shows both and starts the console mirror.  False with a reason when the UI
// thread or the window cannot be made; a module that gives no panel is no
// failure (host_ui_panel() is then null).
bool host_ui_start(const HostUiConfig& config, std::string* error);

// Hands on what the console holds that was not handed on yet, the open line
// as it stands included; stops the mirror and the UI thread.
// The windows stay: the module's worker may still write to its panel.
void host_ui_stop();

// host_get_value(6): the owner window for the module's dialogs (null before
// host_ui_start).
UI_HWND host_ui_main_window();
UI_HWND host_ui_panel();

enum class ConfigStart { started, already_open, unavailable };
// Has the UI thread run _qpmi_config; returns at once.  The dialog is modal:
// a helper thread of the host waits for its end, the UI thread goes on
// serving the dialog and everything else.
ConfigStart host_ui_open_config();
// The result of the last _qpmi_config that ended (-1 when none ended yet).
int host_ui_last_config_result();

// Resizes the main window (pixels, kept at least as large as the panel's
// minimum); the panel follows with the resize notification.
bool host_ui_resize(int width, int height);

} // namespace qhost

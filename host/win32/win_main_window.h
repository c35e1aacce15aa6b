// The Windows host's main window: it holds the module's status panel, keeps
// it filling the client area and tells it of each new size with the host's
// resize notification (2371), and its menu opens the module's configuration.
#pragma once

#include <windows.h>

#include "module/qpmi_records.h"
#include "platform/ui/messages.h"

namespace qhost {

constexpr const char* kWinMainClass = "qhost_main";
// The menu's commands.
constexpr int kCmdConfigure = 40001;
constexpr int kCmdExit = 40002;

struct WinUiModule {
    qpmi_create_dialog_fn create_dialog = nullptr;
    qpmi_config_fn config = nullptr;
    // Told the result of each configuration that ended.
    void (*config_ended)(int result) = nullptr;
};

// Creates the main window with the module's panel in it and shows both;
// null when the window cannot be made (a module that gives no panel is no
// failure).
HWND create_win_main_window(const WinUiModule& module, int width, int height);
// The window made above (null before).
HWND win_main_window();
// Runs the message loop until the main window is closed; the loop's code.
int run_win_main_window();

// The notification's record for a panel going from one size to another.
UI_HOST_RESIZE win_resize_record(int old_width, int old_height, int new_width, int new_height);

} // namespace qhost

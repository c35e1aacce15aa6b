// Driving the Windows host's windows from another process, as a user would,
// by sending the real messages to the real windows.
#pragma once

#include <functional>
#include <string>
#include <windows.h>

namespace ui_driver {

// An environment variable, empty when unset.
std::string env(const char* name);
// Waits until done() holds, checking every 50 ms; false after timeout_ms.
bool wait_for(const std::function<bool()>& done, int timeout_ms);

std::string window_text(HWND window);
std::string class_name(HWND window);
// The window's rectangle in its parent's client area.
RECT rect_in_parent(HWND window);
SIZE client_size(HWND window);

// A click of a button (BM_CLICK), sent (waits for it) or posted (for a button
// that opens a modal dialog, whose loop would hold the sender).
void click(HWND dialog, int id);
void post_click(HWND dialog, int id);
// A left click on a list row, with MK_SHIFT or MK_CONTROL.
void click_row(HWND list, int row, WPARAM modifiers);
void set_text(HWND dialog, int id, const std::string& text);

// The top-level window of a class and caption (null: any), once it exists.
HWND wait_for_window(const char* class_name, const char* caption, int timeout_ms);

std::string clipboard_text();
void set_clipboard_text(const std::string& text);

// The host program, started with arguments and ended when the driver is done.
class HostProcess {
  public:
    bool start(const std::string& command_line);
    // Closes the main window and waits for the process; ends it when it hangs.
    // The exit code, or -1.
    int stop(HWND main_window, int timeout_ms);
    ~HostProcess();

  private:
    PROCESS_INFORMATION info_{};
};

// The folder the driver's program lies in (the host lies beside it).
std::string program_dir();

} // namespace ui_driver

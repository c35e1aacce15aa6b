// The host's main window: a top-level window of the host's own class that
// holds the module's status panel, keeps it filling the client area and tells
// it of each new size with the host's resize notification.
#pragma once

#include <functional>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace qhost {

constexpr const char* kMainWindowClass = "qhost_main";
// A private message of the main window: runs the std::function<void()> that
// wparam points to, on the UI thread.
constexpr unsigned kMsgRunOnUi = 0x8001;

// Registers the class (once) and creates the window, hidden; null on failure.
UI_HWND create_main_window(const char* title, int width, int height);

// Runs work on the UI thread through the main window and waits for it.
void run_on_ui_thread(UI_HWND main_window, const std::function<void()>& work);

// The panel the main window lays out (null: none).
void set_main_panel(UI_HWND main_window, UI_HWND panel);

// Sizes the panel to the main window's client area and, when that changed its
// size, sends it the resize notification (2371).  Returns 1 when it did.
int layout_main_panel(UI_HWND main_window);

// The record of the notification for a panel going from its size to the new
// one (exposed for tests).
UI_HOST_RESIZE resize_record(int old_width, int old_height, int new_width, int new_height);

// The main window's size for a wish, kept large enough for the panel's
// minimum tracking size (its answer to the size query).
void clamp_to_panel_minimum(UI_HWND main_window, int* width, int* height);

} // namespace qhost

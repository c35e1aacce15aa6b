// The status panel: the module's small window inside the host's main window,
// with the status line, "Poll now", "Pause" and the console list.
#pragma once

#include "platform/baselib/baselib.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "resources/resource_ids.h"

// Registers the window class qdlg_dpc (and the module's dialog templates);
// the class atom, 0 on failure.
int register_panel_class();
// Creates the panel (hidden) as a child of parent, with the console list in
// it; the panel, or null.
UI_HWND create_status_panel(UI_HWND parent);
UI_LRESULT panel_window_proc(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam);
// Puts the selected lines of the console list on the clipboard, each followed
// by CR LF; 1 when something was copied, else 0 (the clipboard is left alone).
int copy_selected_lines(LIST* lines, UI_HWND owner);
// The child's window rectangle in the client coordinates of its parent; 0 (and
// an empty rectangle) when the child does not exist.
int child_rect_in_parent(UI_HWND child, UI_RECT* rect);
// The panel's answer to the host's resize notification.
void panel_relayout(UI_HWND panel, const UI_HOST_RESIZE* resize);

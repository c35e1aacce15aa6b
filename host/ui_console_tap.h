// Where the host's console mirror hears of the module's console: the window
// layer's message observer sees the console make its newest line current in
// the panel's list (sent after each console call, on the UI thread), and the
// mirror then walks the list under the lock the panel gave the list control,
// so the console's writer cannot change the list during the walk.
#pragma once

#include "host/ui_console_mirror.h"
#include "platform/ui/window.h"

namespace qhost {

// The console list control's id in the module's panel.
constexpr int kConsoleListId = 100;

// Starts passing the changes of the list kConsoleListId of panel to mirror,
// after a first walk that hands on what the console committed before the
// panel existed.  The layer has one observer; this takes it.
void console_tap_install(UI_HWND panel, ConsoleMirror* mirror);

// On the UI thread (so that its lines follow the observer's): stops
// listening; a last walk hands on what is left, the open line as it stands
// included.
void console_tap_remove();

// One walk of the panel's console list under its lock, its lines handed on.
// Made on the UI thread, where every other walk of the mirror is made.
void console_tap_walk(UI_HWND panel, ConsoleMirror* mirror, bool with_open_line);

} // namespace qhost

// Where the host's console mirror hears of the module's console: the window
// layer's message observer sees the console make its newest line current in
// the panel's list, while the writing thread waits for that message to be
// handled, so the list holds still for the walk from that line back to the
// one seen before.
#pragma once

#include "host/ui_console_mirror.h"
#include "platform/ui/window.h"

namespace qhost {

// The console list control's id in the module's panel.
constexpr int kConsoleListId = 100;

// Starts passing the changes of the list kConsoleListId of panel to mirror
// (null panel or mirror: stops).  The layer has one observer; this takes it.
void console_tap_install(UI_HWND panel, ConsoleMirror* mirror);

// The lines from node back to stop_at (included when met) or the list's head,
// oldest first; at most limit lines.  Exposed for tests.
std::vector<ConsoleLine> console_lines_back_to(const void* node, const void* stop_at, size_t limit);

} // namespace qhost

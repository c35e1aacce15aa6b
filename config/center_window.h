// Placing a window in the middle of its parent, or of the screen.
#pragma once

#include "platform/ui/window.h"

void center_window(UI_HWND window);

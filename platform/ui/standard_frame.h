// The buttons of the dialog library's standard frame, the same for every
// back end: the frame's procedure hands its button clicks here.
#pragma once

#include "platform/ui/dialog.h"

namespace qui_common {

// OK asks the callback and ends the dialog with 1 unless the callback refused
// what was entered; Cancel ends it with 0; Help tells the callback.  1 for
// those buttons, 0 for any other.
UI_LRESULT standard_frame_button(UI_HWND dialog, int id, UI_STD_DIALOG_CALLBACK callback);

} // namespace qui_common

// No system call here: both back ends compile this file.
#include "platform/ui/standard_frame.h"

#include "platform/ui/messages.h"

namespace qui_common {

UI_LRESULT standard_frame_button(UI_HWND dialog, int id, UI_STD_DIALOG_CALLBACK callback) {
    switch (id) {
    case UI_IDOK:
        // A callback that answers OK with a result other than 0 has refused
        // what was entered (and says why in the dialog): the dialog stays.
        if (callback == nullptr || callback(dialog, UI_STD_EVENT_OK) == 0)
            ui_end_dialog(dialog, 1);
        return 1;
    case UI_IDCANCEL:
        ui_end_dialog(dialog, 0);
        return 1;
    case UI_STD_ID_HELP:
        if (callback != nullptr)
            callback(dialog, UI_STD_EVENT_HELP);
        return 1;
    default:
        return 0;
    }
}

} // namespace qui_common

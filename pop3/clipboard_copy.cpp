// Selected console lines to the clipboard.
#include <new>
#include <string>

#include "module/console.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/list_control.h"
#include "pop3/status_panel.h"

namespace {

// The selected lines, each with CR LF; walked under the console's lock, as
// the worker may be changing the list.
std::string selected_text(const LIST* lines) {
    std::string text;
    console_lock();
    try {
        for (const LIST_NODE* n = lines->head; n != nullptr; n = n->next) {
            if ((n->flags & UI_NODE_SELECTED) && n->data != nullptr) {
                text += static_cast<const char*>(n->data);
                text += "\r\n";
            }
        }
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    console_unlock();
    return text;
}

} // namespace

int copy_selected_lines(LIST* lines, UI_HWND owner) {
    if (lines == nullptr) {
        return 0;
    }
    try {
        std::string text = selected_text(lines);
        if (text.empty()) {
            return 0;
        }
        return ui_clipboard_set_text(owner, text.c_str()) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

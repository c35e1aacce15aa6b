/*
 * Moves text between dialog controls and their callers, as heap copies on the way in and message
 * lines on the way out.
 */
#include "config/dialog_text.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTextSize = 256; // 255 characters and the terminator

} // namespace

void read_dialog_text_copy(UI_HWND dialog, int id, char** slot) {
    char text[kTextSize] = {};
    ui_get_dlg_item_text(dialog, id, text, sizeof text);
    char* copy = nullptr;
    if (text[0] != '\0') {
        size_t n = std::strlen(text);
        copy = static_cast<char*>(std::malloc(n + 1));
        if (copy != nullptr) {
            std::memcpy(copy, text, n + 1);
        }
    }
    // The old text is freed even when malloc failed, so null can mean an empty control or no
    // memory.
    std::free(*slot);
    *slot = copy;
}

void show_dialog_message(UI_HWND dialog, int id, const char* text) {
    ui_set_dlg_item_text(dialog, id, text != nullptr ? text : "");
}

// The clipboard: one plain text and its owner.
#include <algorithm>
#include <cstring>

#include "platform/ui/clipboard.h"
#include "platform/ui/ui_internal.h"

using namespace qui_impl;

extern "C" UI_API int ui_clipboard_set_text(UI_HWND owner, const char* text) {
    // The text is copied before the closure runs, and null becomes an empty string: the clipboard
    // then holds text of length 0, not no text.
    std::string t = text ? text : "";
    return on_ui([&] {
        Window* o = find(owner);
        // A null owner is accepted and stored as 0. An unknown window is refused before the
        // clipboard changes.
        if (owner != nullptr && o == nullptr)
            return 0;
        Clipboard& c = tree().clipboard;
        c.has_text = true;
        c.text = std::move(t);
        c.owner = o ? o->handle : 0;
        ++c.sequence;
        changed();
        return 1;
    });
}

extern "C" UI_API int ui_clipboard_get_text(char* buffer, int size) {
    return on_ui([&] {
        const Clipboard& c = tree().clipboard;
        if (buffer != nullptr && size > 0) {
            // One byte is kept for the terminator: size 4 and "hello" store "hel" and return 5, so
            // a result of size or more means the text was cut.
            size_t n = c.has_text ? std::min(c.text.size(), size_t(size - 1)) : 0;
            std::memcpy(buffer, c.text.data(), n);
            buffer[n] = 0;
        }
        return c.has_text ? static_cast<int>(c.text.size()) : -1;
    });
}

extern "C" UI_API unsigned ui_clipboard_sequence(void) {
    return on_ui([] { return tree().clipboard.sequence; });
}

extern "C" UI_API UI_HWND ui_clipboard_owner(void) {
    return on_ui([] { return hwnd(find(tree().clipboard.owner)); });
}

// The clipboard: the system's, with plain text (CF_TEXT).
#include <algorithm>
#include <cstring>

#include "platform/ui/clipboard.h"
#include "platform/ui/win32/win32_ui.h"

using namespace qui_win32;

namespace {

// Another program may hold the clipboard for a moment: a few tries.
bool open_clipboard(HWND owner) {
    // Ten tries with 20 ms after each failure, so a caller waits about 200 ms before it gets
    // false.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

extern "C" {

UI_API int ui_clipboard_set_text(UI_HWND owner, const char* text) {
    if ((owner != nullptr && !IsWindow(win(owner))) || text == nullptr)
        return 0;
    // The terminating null is part of the block: "abc" takes 4 bytes.
    size_t size = std::strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    if (block == nullptr)
        return 0;
    void* data = GlobalLock(block);
    if (data == nullptr) {
        GlobalFree(block);
        return 0;
    }
    std::memcpy(data, text, size);
    GlobalUnlock(block);
    // The block is filled before the clipboard is opened, which keeps the time it is held short.
    // Until the system takes the block, each failing path has to free it.
    if (!open_clipboard(win(owner))) {
        GlobalFree(block);
        return 0;
    }
    EmptyClipboard();
    // Once handed over, the block is the system's.
    bool ok = SetClipboardData(CF_TEXT, block) != nullptr;
    CloseClipboard();
    if (!ok)
        GlobalFree(block);
    return ok ? 1 : 0;
}

// Returns the full text length even when the buffer is too small, or -1 when no text could be
// read: "hello" with size 4 stores "hel" and returns 5. A null buffer just asks for the length.
UI_API int ui_clipboard_get_text(char* buffer, int size) {
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    if (!open_clipboard(nullptr))
        return -1;
    int length = -1;
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const char* data = static_cast<const char*>(GlobalLock(block))) {
            // Bounded by the block's size, in case the text has no terminating null.
            size_t n = strnlen(data, GlobalSize(block));
            length = static_cast<int>(n);
            if (buffer != nullptr && size > 0) {
                size_t copy = std::min(n, static_cast<size_t>(size - 1));
                std::memcpy(buffer, data, copy);
                buffer[copy] = '\0';
            }
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return length;
}

UI_API unsigned ui_clipboard_sequence(void) {
    return static_cast<unsigned>(GetClipboardSequenceNumber());
}

UI_API UI_HWND ui_clipboard_owner(void) {
    return ui(GetClipboardOwner());
}

} // extern "C"

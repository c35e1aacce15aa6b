// The Windows back end's inner helpers: handles both ways, the layer's own
// instance, the stdcall adapters that carry the system's calls to the
// procedures of our headers (declared without a calling convention), and the
// observer of sent messages.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

#include "platform/ui/columns.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_control.h"

namespace qui_win32 {

inline HWND win(UI_HWND window) {
    return reinterpret_cast<HWND>(window);
}
inline UI_HWND ui(HWND window) {
    return reinterpret_cast<UI_HWND>(window);
}

// The layer's own module, whose classes (list, header, frame) it registers.
HINSTANCE layer_instance();
// The classes of ours, registered on first use; false when that failed.
bool ensure_layer_classes();

// Hands a message to the observer, when one is set.
void observe(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);

// The procedure a dialog adapter hands to the system, and the record it
// takes as the creation parameter: the procedure of ours and its parameter.
struct DialogBinding {
    UI_DLGPROC proc = nullptr;
    UI_LPARAM param = 0;
};
INT_PTR CALLBACK dialog_adapter(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// A column of a list's template: title, width in pixels, the third value.
using Column = qui_common::Column;
// "Title,width,flags;..." with widths in the dialog's units.
std::vector<Column> parse_columns(HWND dialog, const std::string& text);

// The header control's columns (empty for another window).
const std::vector<Column>* header_columns(HWND header);

// Row heights of the list and its header, in pixels.
constexpr int kRowHeight = UI_LIST_ROW_HEIGHT;
constexpr int kHeaderHeight = UI_LIST_HEADER_HEIGHT;

// Device contexts of ours around a system one for one drawing.
UI_DC* dc_wrap(HDC hdc);
void dc_release(UI_DC* dc);

} // namespace qui_win32

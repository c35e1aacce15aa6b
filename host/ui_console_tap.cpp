#include "host/ui_console_tap.h"

#include <algorithm>
#include <atomic>

#include "platform/baselib/baselib.h"
#include "platform/ui/list_control.h"

namespace qhost {

namespace {

// More than the console ever keeps; a walk never runs away on a broken list.
constexpr size_t kWalkLimit = 4096;

std::atomic<UI_HWND> g_panel{nullptr};
std::atomic<ConsoleMirror*> g_mirror{nullptr};

void observe(UI_HWND window, unsigned message, UI_WPARAM wparam, UI_LPARAM lparam, void*) {
    if (message != UI_MSG_LIST_SET_CURRENT || wparam != 1 || lparam == 0)
        return;
    UI_HWND panel = g_panel.load();
    ConsoleMirror* mirror = g_mirror.load();
    if (panel == nullptr || mirror == nullptr || ui_get_parent(window) != panel ||
        ui_get_dlg_ctrl_id(window) != kConsoleListId)
        return;
    const void* node = reinterpret_cast<const void*>(lparam);
    mirror->changed(console_lines_back_to(node, mirror->newest(), kWalkLimit));
}

} // namespace

std::vector<ConsoleLine> console_lines_back_to(const void* node, const void* stop_at,
                                               size_t limit) {
    std::vector<ConsoleLine> lines;
    for (auto* n = static_cast<const LIST_NODE*>(node); n != nullptr && lines.size() < limit;
         n = n->prev) {
        const char* text = static_cast<const char*>(n->data);
        lines.push_back(ConsoleLine{n, text != nullptr ? text : ""});
        if (n == stop_at)
            break;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

void console_tap_install(UI_HWND panel, ConsoleMirror* mirror) {
    if (panel == nullptr || mirror == nullptr) {
        ui_set_message_observer(nullptr, nullptr);
        g_panel = nullptr;
        g_mirror = nullptr;
        return;
    }
    g_mirror = mirror;
    g_panel = panel;
    ui_set_message_observer(observe, nullptr);
}

} // namespace qhost

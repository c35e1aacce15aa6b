// Progress texts by code, on the panel's status line or the console.
#include "pop3/progress.h"

#include <cstdio>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "platform/ui/ui.h"
#include "pop3/pop3_conversation.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kProgressStringBase = 51;
constexpr int kStringOffline = 751;

void show_status(int code, const char* arg1, int arg2) {
    void* panel = g_state.panel.load();
    if (panel == nullptr)
        return;
    char text[128];
    int id = g_state.active.load() ? code + kProgressStringBase : kStringOffline;
    load_string(id, text, sizeof text);
    char line[256];
    if (arg1 != nullptr)
        std::snprintf(line, sizeof line, text, arg1, arg2);
    else
        std::snprintf(line, sizeof line, "%s", text);
    ui_set_dlg_item_text(static_cast<UI_HWND>(panel), PANEL_STATUS, line);
}

} // namespace

void status_progress(int code) {
    show_status(code, nullptr, 0);
}

void status_progress(int code, const char* arg1, int arg2) {
    show_status(code, arg1, arg2);
}

void console_progress(int code) {
    char text[128];
    load_string(code + kProgressStringBase, text, sizeof text);
    // The text stays a plain text even if a translation ever carries a '%'.
    console_printf("%s", text);
}

void console_connect_failure(int format_id, const POP3_ACCOUNT& account, int port, int tcp_code) {
    console_progress(PROGRESS_CONNECT_FAILED);
    console_printf(string_text(format_id), account.host, port, tcp_error_text(tcp_code));
}

void console_stls_refused(const POP3_ACCOUNT& account, int port) {
    console_progress(PROGRESS_CONNECT_FAILED);
    console_printf(string_text(IDS_STLS_REFUSED), account.host, port);
}

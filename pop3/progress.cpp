// Progress texts by code, on the panel's status line or the console.
#include "pop3/progress.h"

#include <cstdio>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"
#include "platform/ui/ui.h"
#include "pop3/pop3_conversation.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kProgressStringBase = 51;
constexpr int kStringOffline = 751;
// Of a server's reply, what a console line shows beside our own text.
constexpr size_t kReplyShown = 120;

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

void pop3_show_clearing(Pop3Conversation& c) {
    if (c.clearing_shown)
        return;
    status_progress(PROGRESS_CLEARING);
    c.clearing_shown = true;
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

void console_command_failure(const Pop3Conversation& c, int refusal_code, const char* what) {
    if (last_error != refusal_code) {
        console_network_failure(c);
        return;
    }
    // The server's own words, without their line end and cut to what a
    // console line holds beside ours.
    char reply[kReplyShown + 1];
    std::snprintf(reply, sizeof reply, "%s", c.buffer);
    trim_newline(reply);
    console_printf(string_text(IDS_SERVER_REFUSED), what, reply);
}

void console_network_failure(const Pop3Conversation& c) {
    console_printf(string_text(IDS_NETWORK_FAILED), tcp_error_text(tcp_get_last_error(c.conn)));
}

// The mailbox editor "CONFIGE".  It works on one entry at a time, which the
// frame's callback reaches through g_edited_entry.
#include "config/edit_account_dialog.h"

#include <cstring>
#include <string>

#include "config/account_file.h"
#include "config/dialog_text.h"
#include "config/settings.h"
#include "module/host_ops.h"
#include "module/module_state.h"
#include "platform/baselib/secret_wipe.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// Set only while edit_account_dialog runs the frame; the callback gets no entry of its own and
// does nothing when this is null.
ACCOUNT_ENTRY* g_edited_entry = nullptr;

// Shown for an entry whose port is 0, and stored when the port field yields 0.
constexpr int kDefaultPort = 110;
constexpr int kItemTextSize = 255; // at most 254 characters an item
constexpr int kNumberTextSize = 150;
constexpr int kHelpTopic = 512;
constexpr int kHelpContext = 71;

// Fixed fields are read back whole even when a hand-edited file filled them
// to the last byte.
template <size_t N> std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The limit of N - 1 characters leaves room for the terminator, so what the user types fits when
// store_field reads it back into the same array.
template <size_t N> void fill_field(UI_HWND dialog, int id, const char (&field)[N]) {
    ui_send_dlg_item_message(dialog, id, UI_EM_LIMITTEXT, N - 1, 0);
    ui_set_dlg_item_text(dialog, id, field_text(field).c_str());
}

// Clearing the whole array first keeps the tail of a longer old value from staying behind the new
// terminator.
template <size_t N> void store_field(UI_HWND dialog, int id, char (&field)[N]) {
    std::memset(field, 0, N);
    ui_get_dlg_item_text(dialog, id, field, static_cast<int>(N));
}

// Gives the list position for the flags. Should both TLS bits be set, STLS wins, and the next
// stored OK drops the other bit.
int connection_item(int32_t flags) {
    if (flags & ACCOUNT_TLS_STLS) {
        return 1;
    }
    return (flags & ACCOUNT_TLS_DIRECT) ? 2 : 0;
}

void fill_connection_list(UI_HWND dialog, int32_t flags) {
    ui_send_dlg_item_message(dialog, EDIT_CONNECTION, UI_CB_RESETCONTENT, 0, 0);
    // The order here fixes the positions 0, 1 and 2 that connection_item and stored_flags use; a
    // new kind of connection has to be added in all three places.
    for (int id : {IDS_CONNECTION_PLAIN, IDS_CONNECTION_STLS, IDS_CONNECTION_DIRECT}) {
        char text[kItemTextSize] = {};
        load_string(id, text, sizeof text);
        ui_send_dlg_item_message(dialog, EDIT_CONNECTION, UI_CB_ADDSTRING, 0,
                                 reinterpret_cast<UI_LPARAM>(text));
    }
    ui_send_dlg_item_message(dialog, EDIT_CONNECTION, UI_CB_SETCURSEL,
                             static_cast<UI_WPARAM>(connection_item(flags)), 0);
}

void fill_controls(UI_HWND dialog, const ACCOUNT_ENTRY& e) {
    fill_field(dialog, EDIT_HOST, e.host);
    fill_field(dialog, EDIT_USERNAME, e.username);
    fill_field(dialog, EDIT_PASSWORD, e.password);
    fill_field(dialog, EDIT_LOCAL_USER, e.local_user);
    fill_field(dialog, EDIT_DEFAULT_USER, e.default_user);
    // The default is only displayed at this point; the entry keeps its 0 until an OK is accepted.
    std::string port = e.port == 0 ? std::to_string(kDefaultPort) : std::to_string(e.port);
    ui_set_dlg_item_text(dialog, EDIT_PORT, port.c_str());
    fill_field(dialog, EDIT_HEADERS, e.special_headers);
    ui_check_dlg_button(dialog, EDIT_HEADERS_ONLY, (e.flags & ACCOUNT_HEADERS_ONLY) ? 1 : 0);
    ui_check_dlg_button(dialog, EDIT_DISABLED, (e.flags & ACCOUNT_DISABLED) ? 1 : 0);
    fill_connection_list(dialog, e.flags);
    show_dialog_message(dialog, EDIT_MESSAGE, nullptr);
}

// Clears just the four bits the dialog shows and sets them again from the controls, so any other
// flag of the entry passes through unchanged.
int32_t stored_flags(UI_HWND dialog, int32_t flags) {
    flags &= ~(ACCOUNT_HEADERS_ONLY | ACCOUNT_DISABLED | ACCOUNT_TLS_STLS | ACCOUNT_TLS_DIRECT);
    if (ui_is_dlg_button_checked(dialog, EDIT_HEADERS_ONLY)) {
        flags |= ACCOUNT_HEADERS_ONLY;
    }
    if (ui_is_dlg_button_checked(dialog, EDIT_DISABLED)) {
        flags |= ACCOUNT_DISABLED;
    }
    // Position 0, or no selection at all, leaves both TLS bits off and so means a plain
    // connection.
    UI_LRESULT item = ui_send_dlg_item_message(dialog, EDIT_CONNECTION, UI_CB_GETCURSEL, 0, 0);
    if (item == 1) {
        flags |= ACCOUNT_TLS_STLS;
    } else if (item == 2) {
        flags |= ACCOUNT_TLS_DIRECT;
    }
    return flags;
}

// Overwrites the entry field by field with no check of its own, which is why on_ok hands it a copy
// and tests the result afterwards.
void store_controls(UI_HWND dialog, ACCOUNT_ENTRY& e) {
    store_field(dialog, EDIT_HOST, e.host);
    store_field(dialog, EDIT_USERNAME, e.username);
    store_field(dialog, EDIT_PASSWORD, e.password);
    store_field(dialog, EDIT_LOCAL_USER, e.local_user);
    store_field(dialog, EDIT_DEFAULT_USER, e.default_user);
    char port[kNumberTextSize] = {};
    ui_get_dlg_item_text(dialog, EDIT_PORT, port, sizeof port);
    e.port = settings_number(port);
    if (e.port == 0) {
        e.port = kDefaultPort;
    }
    store_field(dialog, EDIT_HEADERS, e.special_headers);
    e.flags = stored_flags(dialog, e.flags);
}

// OK: the entry takes the controls only when its line would read back.  work
// dies at the return, so a plain memset of its password would be a dead store
// that the optimiser removes.
int on_ok(UI_HWND dialog) {
    // Starting from the full entry carries over whatever the controls do not show, such as the
    // flags that stored_flags keeps. A refused OK then leaves the real entry as it was.
    ACCOUNT_ENTRY work = *g_edited_entry;
    store_controls(dialog, work);
    if (const char* problem = account_entry_problem(work)) {
        show_dialog_message(dialog, EDIT_MESSAGE, problem);
        // The copy is wiped on both ways out; a new return in this function needs the same.
        wipe_secret(work.password, sizeof work.password);
        return 1;
    }
    *g_edited_entry = work;
    wipe_secret(work.password, sizeof work.password);
    return 0;
}

} // namespace

int edit_account_callback(UI_HWND dialog, int event) {
    if (g_edited_entry == nullptr) {
        return 0;
    }
    switch (event) {
    case UI_STD_EVENT_CREATED:
        fill_controls(dialog, *g_edited_entry);
        return 0;
    case UI_STD_EVENT_OK:
        return on_ok(dialog);
    case UI_STD_EVENT_HELP:
        host_show_help(kHelpTopic, kHelpContext, 0);
        return 0;
    default:
        return 0;
    }
}

// The entry must stay valid until the frame returns, since the callback reads and writes it
// through the global.
int edit_account_dialog(UI_HWND owner, ACCOUNT_ENTRY* entry) {
    if (entry == nullptr) {
        return 0;
    }
    // The previous entry is put back afterwards instead of null, so an editor opened while another
    // is running does not cut the outer one off from its entry.
    ACCOUNT_ENTRY* outer = g_edited_entry;
    g_edited_entry = entry;
    int result = standard_dialog(owner, g_state.instance, "CONFIGE", edit_account_callback);
    g_edited_entry = outer;
    return result;
}

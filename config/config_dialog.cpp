// The configuration dialog "CONFIG": opening, the list's requests and the
// buttons.  Runs on the UI thread; Save is in config_dialog_save.cpp.
#include "config/config_dialog.h"

#include <cstdio>
#include <string>

#include "config/account_file.h"
#include "config/account_row.h"
#include "config/center_window.h"
#include "config/config_dialog_data.h"
#include "config/dialog_text.h"
#include "config/edit_account_dialog.h"
#include "config/settings.h"
#include "module/host_ops.h"
#include "module/load_hook.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "platform/ui/list_control.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr intptr_t kListOptions = 36;
constexpr int kFrameOptions = 15;
constexpr int kHeaderOptions = 1;
constexpr int kAddedTag = 6201;
constexpr int kHelpTopic = 512;
constexpr int kHelpContext = 71;
constexpr int kLogDirSize = 128;

// Runs when the module is unloaded, because the list lives in static data that outlasts the
// dialog.
void release_accounts() {
    del_list(&config_dialog_data().accounts);
}

void redraw_list(UI_HWND dialog) {
    ui_send_dlg_item_message(dialog, CONFIG_LIST, UI_MSG_LIST_REDRAW, 0, 0);
}

// Walks in list order, so with several rows selected the topmost one is meant.
LIST_NODE* first_selected() {
    for (LIST_NODE* n = config_dialog_data().accounts.head; n != nullptr; n = n->next) {
        if (n->flags & UI_NODE_SELECTED) {
            return n;
        }
    }
    return nullptr;
}

void fill_settings_fields(UI_HWND dialog) {
    std::string dir;
    if (settings_scratch_dir_text(dir)) {
        ui_set_dlg_item_text(dialog, CONFIG_WORK_DIR, dir.c_str());
    }
    // Zeroed before the call and terminated after it, so the field gets a proper string whether
    // the library writes nothing or fills the whole buffer.
    char log_dir[kLogDirSize] = {};
    int mode = tcp_get_global_logging(g_state.tcp_library, log_dir);
    log_dir[kLogDirSize - 1] = '\0';
    ui_set_dlg_item_text(dialog, CONFIG_LOG_DIR, log_dir);
    ui_check_dlg_button(dialog, CONFIG_LOG_ENABLE, mode != 0 ? 1 : 0);
    // Large enough for a 64-bit value: at most 20 characters with the sign, plus the terminator.
    char number[24];
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(g_state.poll_interval.load()));
    ui_set_dlg_item_text(dialog, CONFIG_POLL, number);
    std::snprintf(number, sizeof number, "%d", g_state.timeout.load());
    ui_set_dlg_item_text(dialog, CONFIG_TIMEOUT, number);
}

// A file that was not read whole stays as it is: the list is shown as far as
// it was read, and cannot be changed or saved.
void load_list(UI_HWND dialog) {
    CONFIG_DIALOG_DATA& data = config_dialog_data();
    std::string why;
    int unreadable = 0;
    int count = load_account_list(&data.accounts, &unreadable, &why);
    // Saving builds the file from this list alone. If one of six definitions could not be read, a
    // save would write five and lose the sixth, so a single unreadable line is enough to block it.
    data.list_unsavable = count < 0 || unreadable > 0;
    std::string message;
    if (count < 0) {
        message = format_string(IDS_LIST_NOT_READ, why.c_str());
    } else if (unreadable > 0) {
        message = format_string(IDS_LIST_LINES_NOT_READ, unreadable);
    }
    show_dialog_message(dialog, CONFIG_MESSAGE, message.empty() ? nullptr : message.c_str());
    // Set both ways on every load, so the buttons follow the result of the latest one.
    for (int id : {CONFIG_ADD, CONFIG_CHANGE, CONFIG_REMOVE}) {
        ui_enable_dlg_item(dialog, id, data.list_unsavable ? 0 : 1);
    }
    redraw_list(dialog);
}

// The framed list has to exist before load_list, which tells it to redraw. The window is shown
// after everything is filled in, and the wait cursor stays until then.
void on_init(UI_HWND dialog) {
    standard_dialog_setup(dialog, g_state.instance);
    UI_CURSOR previous = ui_set_cursor(ui_load_cursor(nullptr, UI_IDC_WAIT));
    center_window(dialog);
    fill_settings_fields(dialog);
    create_framed_list_by_template(dialog, CONFIG_COLUMNS, CONFIG_LIST, CONFIG_HEADER,
                                   kFrameOptions, kHeaderOptions);
    load_list(dialog);
    ui_show_window(dialog, UI_SW_SHOW);
    ui_set_cursor(previous);
}

// Answers the list control's request for its data. The control gets a pointer to the dialog's own
// list, not a copy, so a change to the list needs no more than a redraw message to appear.
void describe_list(UI_HWND dialog, LIST_DESCRIPTION* desc) {
    if (desc == nullptr) {
        return;
    }
    desc->list = &config_dialog_data().accounts;
    desc->reserved = 0;
    // The cast hides the signature from the compiler: if the parameters of draw_account_row
    // change, the list control's call must be changed to match by hand.
    desc->draw = reinterpret_cast<void*>(&draw_account_row);
    desc->options = kListOptions;
    desc->host_value = g_state.host != nullptr ? host_get_value(HOST_VALUE_LIST_HANDLE) : nullptr;
    desc->window = dialog;
}

void on_add(UI_HWND dialog) {
    ACCOUNT_ENTRY entry{};
    // Only a result of 1 adds the entry; any other leaves the list as it was.
    if (edit_account_dialog(dialog, &entry) == 1) {
        if (add_list_item_a(&config_dialog_data().accounts, &entry, kAddedTag) == nullptr) {
            show_dialog_message(dialog, CONFIG_MESSAGE, string_text(IDS_ADD_NO_MEMORY));
        }
        redraw_list(dialog);
    }
    ui_set_focus(dialog);
}

// Change and activation edit the first selected definition in place.
bool change_selected(UI_HWND dialog) {
    LIST_NODE* node = first_selected();
    if (node == nullptr) {
        return false;
    }
    // The editor works directly on the node's data, so there is nothing to copy back, just a row
    // to repaint.
    if (edit_account_dialog(dialog, static_cast<ACCOUNT_ENTRY*>(node->data)) == 1) {
        redraw_list(dialog);
    }
    return true;
}

// Takes the definition out of the list in memory; the account file keeps it until the dialog is
// saved.
void on_remove(UI_HWND dialog) {
    if (LIST_NODE* node = first_selected()) {
        del_list_item(&config_dialog_data().accounts, node);
        redraw_list(dialog);
    }
}

void on_command(UI_HWND dialog, unsigned id) {
    // Add, Change and Remove are checked here as well as through their disabled buttons, so a
    // command that arrives another way cannot alter a list that was not read whole.
    bool editable = !config_dialog_data().list_unsavable;
    switch (id) {
    case CONFIG_ADD:
        if (editable) {
            on_add(dialog);
        }
        break;
    case CONFIG_CHANGE:
        if (editable) {
            change_selected(dialog);
        }
        ui_set_focus(dialog);
        break;
    case CONFIG_REMOVE:
        if (editable) {
            on_remove(dialog);
        }
        break;
    case CONFIG_HELP:
    case CONFIG_HELP_ALT:
    case CONFIG_HELP_KEY:
        host_show_help(kHelpTopic, kHelpContext, 0);
        break;
    case CONFIG_CANCEL:
        // Ends with 2 for cancel, as against 1 for a completed save; show_config_dialog passes
        // this value to its caller.
        ui_end_dialog(dialog, 2);
        break;
    case CONFIG_SAVE:
        // A save that fails leaves the dialog open with the edited list still in memory.
        if (config_dialog_save(dialog)) {
            ui_end_dialog(dialog, 1);
        }
        break;
    default:
        break;
    }
}

} // namespace

// One instance, built at the first call and shared by the handlers here and by
// config_accounts_list. There is a single set of data, so two dialogs open at once would work on
// the same list.
CONFIG_DIALOG_DATA& config_dialog_data() {
    static CONFIG_DIALOG_DATA data;
    return data;
}

LIST* config_accounts_list() {
    return &config_dialog_data().accounts;
}

// Returns 1 for the messages it handles and 0 to leave the others to the default dialog
// processing.
UI_LRESULT config_dialog_proc(UI_HWND dialog, unsigned message, UI_WPARAM wparam,
                              UI_LPARAM lparam) {
    switch (message) {
    case UI_WM_INITDIALOG:
        on_init(dialog);
        return 1;
    case UI_MSG_LIST_DESCRIBE:
        describe_list(dialog, reinterpret_cast<LIST_DESCRIPTION*>(lparam));
        return 1;
    case UI_MSG_LIST_ACTIVATED:
        // Activating a row does the same as Change and so needs the same check. The focus goes
        // back to the list if a row was selected, even when the edit was cancelled.
        if (!config_dialog_data().list_unsavable && change_selected(dialog)) {
            ui_set_focus(ui_get_dlg_item(dialog, CONFIG_LIST));
        }
        return 1;
    case UI_WM_COMMAND:
        // Controls send other notifications through the same message, for instance when the text
        // of an edit field changes; those are swallowed without action.
        if (UI_HIWORD(wparam) == UI_BN_CLICKED) {
            on_command(dialog, UI_LOWORD(wparam));
        }
        return 1;
    default:
        return 0;
    }
}

int show_config_dialog() {
    // The static initialiser runs at the first call only, so opening the dialog repeatedly
    // registers the routine once.
    static bool release_registered = register_unload_routine(&release_accounts);
    (void)release_registered;
    // Must come before ui_dialog_box, which looks up the template by the name "CONFIG". A failure
    // returns -1, distinct from the 1 and 2 of a closed dialog.
    if (!register_config_templates(g_state.instance)) {
        return -1;
    }
    // Remembered now because the dialog takes the focus; it is given back once ui_dialog_box
    // returns, which is after the dialog has ended.
    UI_HWND focus = ui_get_focus();
    // Without a host there is no window to ask for, and the dialog opens without an owner.
    UI_HWND owner = g_state.host != nullptr
                        ? static_cast<UI_HWND>(host_get_value(HOST_VALUE_OWNER_WINDOW))
                        : nullptr;
    intptr_t result = ui_dialog_box(g_state.instance, "CONFIG", owner, config_dialog_proc, 0);
    ui_set_focus(focus);
    return static_cast<int>(result);
}

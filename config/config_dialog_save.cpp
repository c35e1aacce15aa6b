// The Save button of "CONFIG".  Every field is checked before anything is
// taken over, so a refused Save leaves the settings, the files and the TCP/IP
// library's logging as they were and the dialog open with the reason.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/account_file.h"
#include "config/config_dialog_data.h"
#include "config/dialog_text.h"
#include "config/settings.h"
#include "config/settings_bounds.h"
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kFieldSize = 150;    // 149 characters and the terminator
constexpr size_t kLogDirMax = 127; // what the TCP/IP library reports back
constexpr int kLogModeEnabled = 1;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

struct SaveFields {
    std::unique_ptr<char, FreeText> work_dir; // null: no work directory
    int poll_interval = 0;
    int timeout = 0;
    char log_dir[kFieldSize] = {};
    bool log_enabled = false;
};

int number_field(UI_HWND dialog, int id) {
    char text[kFieldSize] = {};
    ui_get_dlg_item_text(dialog, id, text, sizeof text);
    return settings_number(text);
}

void read_fields(UI_HWND dialog, SaveFields& f) {
    char* dir = nullptr;
    read_dialog_text_copy(dialog, CONFIG_WORK_DIR, &dir);
    f.work_dir.reset(dir);
    f.poll_interval = number_field(dialog, CONFIG_POLL);
    f.timeout = number_field(dialog, CONFIG_TIMEOUT);
    ui_get_dlg_item_text(dialog, CONFIG_LOG_DIR, f.log_dir, sizeof f.log_dir);
    f.log_enabled = ui_is_dlg_button_checked(dialog, CONFIG_LOG_ENABLE) != 0;
}

// Null when the paths can be used, else why not.
const char* path_problem(const SaveFields& f) {
    if (f.work_dir && std::strlen(f.work_dir.get()) > kWorkDirMax) {
        return string_text(IDS_WORK_DIR_TOO_LONG);
    }
    if (f.log_dir[0] == '\0') {
        return nullptr;
    }
    if (std::strlen(f.log_dir) > kLogDirMax) {
        return string_text(IDS_LOG_DIR_TOO_LONG);
    }
    int existing = check_existence(f.log_dir);
    if (existing == 1) {
        return string_text(IDS_LOG_DIR_IS_FILE);
    }
    if (existing == 0 && f.log_enabled && !pth_create_path(f.log_dir)) {
        return string_text(IDS_LOG_DIR_NOT_CREATED);
    }
    return nullptr;
}

// Empty when the fields can be taken over, else why not.
std::string field_problem(UI_HWND dialog, const SaveFields& f) {
    int used = 0;
    char text[kFieldSize] = {};
    ui_get_dlg_item_text(dialog, CONFIG_TIMEOUT, text, sizeof text);
    if (!setting_in_bounds(text, kTimeoutBounds, &used)) {
        return format_string(IDS_TIMEOUT_REFUSED, kTimeoutBounds.low, kTimeoutBounds.high);
    }
    ui_get_dlg_item_text(dialog, CONFIG_POLL, text, sizeof text);
    if (!setting_in_bounds(text, kPollBounds, &used)) {
        return format_string(IDS_POLL_REFUSED, kPollBounds.high);
    }
    const char* other = path_problem(f);
    return other != nullptr ? other : "";
}

// The settings as Save would leave them.
SETTINGS_VALUES values_of(const SaveFields& f) {
    SETTINGS_VALUES v;
    v.has_scratch_dir = f.work_dir != nullptr;
    v.scratch_dir = f.work_dir ? f.work_dir.get() : "";
    v.timeout = f.timeout;
    v.poll_interval = f.poll_interval;
    v.pipelining = g_state.pipelining.load();
    char current_dir[128];
    int mode = tcp_get_global_logging(g_state.tcp_library, current_dir);
    v.log_dir = f.log_dir;
    v.log_mode = !f.log_enabled ? 0 : mode != 0 ? mode : kLogModeEnabled;
    return v;
}

void take_over(const SETTINGS_VALUES& v) {
    settings_replace_scratch_dir(v.has_scratch_dir ? v.scratch_dir.c_str() : nullptr);
    g_state.poll_interval = v.poll_interval;
    g_state.timeout = v.timeout;
    tcp_set_global_logging(g_state.tcp_library, v.log_dir.c_str(), "QD", v.log_mode);
}

void refuse(UI_HWND dialog, int id, const std::string& why) {
    std::string message = format_string(id, why.c_str());
    show_dialog_message(dialog, CONFIG_MESSAGE, message.c_str());
}

} // namespace

int config_dialog_save(UI_HWND dialog) {
    SaveFields fields;
    read_fields(dialog, fields);
    std::string problem = field_problem(dialog, fields);
    if (!problem.empty()) {
        show_dialog_message(dialog, CONFIG_MESSAGE, problem.c_str());
        return 0;
    }
    // The settings' file first: when it cannot be made, nothing has changed
    // yet, neither the account file nor the settings in use.
    const SETTINGS_VALUES values = values_of(fields);
    SettingsSectionFile section;
    std::string why;
    if (!section.write(values, &why)) {
        refuse(dialog, IDS_SETTINGS_NOT_SAVED, why);
        return 0;
    }
    CONFIG_DIALOG_DATA& data = config_dialog_data();
    if (!data.list_unsavable) {
        ACCOUNT_SAVE how;
        how.read_as = &data.read_as;
        if (!save_account_list_as(&data.accounts, how, &why)) {
            refuse(dialog, IDS_DEFINITIONS_NOT_SAVED, why);
            return 0;
        }
    }
    if (!section.hand_over(&why)) {
        refuse(dialog, IDS_SETTINGS_NOT_SAVED, why);
        return 0;
    }
    take_over(values);
    return 1;
}

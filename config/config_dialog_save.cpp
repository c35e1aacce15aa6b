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
#include "module/module_state.h"
#include "platform/tcpip/tcpip.h"
#include "resources/resource_ids.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kFieldSize = 150;    // 149 characters and the terminator
constexpr size_t kWorkDirMax = 79; // what a POP3_ACCOUNT holds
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

// Null when the fields can be taken over, else why not.
const char* field_problem(const SaveFields& f) {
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

void take_over(const SaveFields& f) {
    settings_replace_scratch_dir(f.work_dir.get());
    g_state.poll_interval = f.poll_interval;
    g_state.timeout = f.timeout;
    tcp_set_global_logging(g_state.tcp_library, f.log_dir, "QD",
                           f.log_enabled ? kLogModeEnabled : 0);
}

} // namespace

int config_dialog_save(UI_HWND dialog) {
    SaveFields fields;
    read_fields(dialog, fields);
    if (const char* problem = field_problem(fields)) {
        show_dialog_message(dialog, CONFIG_MESSAGE, problem);
        return 0;
    }
    CONFIG_DIALOG_DATA& data = config_dialog_data();
    if (!data.list_unsavable) {
        std::string why;
        if (!save_account_list(&data.accounts, &why)) {
            std::string message = format_string(IDS_DEFINITIONS_NOT_SAVED, why.c_str());
            show_dialog_message(dialog, CONFIG_MESSAGE, message.c_str());
            return 0;
        }
    }
    take_over(fields);
    write_settings_section();
    return 1;
}

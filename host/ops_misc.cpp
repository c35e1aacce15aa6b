// The remaining operations: values, dates, the settings section, help, the log.
#include <ctime>
#include <mutex>

#include "host/address_list.h"
#include "host/date_text.h"
#include "host/host_operations.h"
#include "host/host_services.h"
#include "host/ini_section_replace.h"
#include "host/ui_host.h"

namespace qhost {

namespace {

// The operations below fetch the services through this, so that even a call that needs nothing
// from them, such as a date request, marks the host as active.
HostServices* host() {
    HostServices* h = host_services();
    if (h)
        h->touch();
    return h;
}

// What host_get_value(4) hands out: a value the module passes on unexamined.
int g_list_handle_value = 4;

} // namespace

void* QB_CDECL op_get_value(int index) {
    HostServices* h = host();
    switch (index) {
    case HOST_VALUE_MY_NAME:
        // The pointer leads into the host's own settings string: it stays valid only while that
        // string is unchanged, and the const_cast does not make it writable for the module.
        return h ? const_cast<char*>(h->settings.host_name.c_str()) : nullptr;
    case HOST_VALUE_LIST_HANDLE:
        return &g_list_handle_value;
    case HOST_VALUE_OWNER_WINDOW:
        return host_ui_main_window(); // null until the user interface runs
    default:
        if (h)
            h->log.write(LOG_CODE_HOST, LOG_WARNING,
                         "host_get_value asked for unknown index " + std::to_string(index));
        return nullptr;
    }
}

void QB_CDECL op_get_date_time(HOST_DATE_TIME* record) {
    host();
    // A null record is skipped, though the call has already counted as activity.
    if (record)
        fill_host_date_time(std::time(nullptr), record);
}

char* QB_CDECL op_format_date(char* buffer80) {
    host();
    if (buffer80)
        copy_bounded(buffer80, 80, rfc5322_date(std::time(nullptr)));
    return buffer80;
}

int QB_CDECL op_replace_ini_section(const char* section, const char* path) {
    static std::mutex one_at_a_time;
    HostServices* h = host();
    if (h == nullptr || section == nullptr || path == nullptr)
        return 0;
    // Held until the function returns, so replacements asked for by different threads run one
    // after another on the same settings file, and each one's log line is written before the next
    // starts.
    std::lock_guard<std::mutex> lock(one_at_a_time);
    std::string error;
    // The first path is the host's settings file, the last the one the module passed in; a failure
    // is logged and reported to the module as 0.
    if (!replace_ini_section_file(h->paths.ini_file(), section, path, &error)) {
        h->log.write(LOG_CODE_HOST, LOG_ERROR,
                     "cannot replace section " + std::string(section) + ": " + error);
        return 0;
    }
    h->log.write(LOG_CODE_HOST, LOG_INFO,
                 "section " + std::string(section) + " of QUORBIN.INI replaced");
    return 1;
}

int QB_CDECL op_show_help(int a, int b, int c) {
    if (HostServices* h = host())
        h->log.write(LOG_CODE_HOST, LOG_INFO,
                     "help (" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                         std::to_string(c) + "): see README.md of the distribution");
    // The answer is 1 even when no services exist and nothing was logged.
    return 1;
}

void QB_CDECL op_log_message(int16_t code, int16_t level, const char* text) {
    // A null text is logged as an empty message, since a std::string must not be built from a null
    // pointer; without services the message is dropped.
    if (HostServices* h = host())
        h->log.write(code, level, text ? text : "");
}

} // namespace qhost

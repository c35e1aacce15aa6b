// The work of _qpmi_init and _qpmi_startup.
#include "module/module_init.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "module/console.h"
#include "module/exports.h"
#include "module/host_ops.h"
#include "module/load_hook.h"
#include "module/module_state.h"
#include "module/poll_thread.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

// Brings the module up in two stages. module_init checks the host's record against this slot
// table, copies it into g_state, then starts the TCP/IP library, reads the settings and fills in
// the module's names; the first step that fails ends it with 0. module_startup comes after it,
// because it needs g_state.host: it registers the counters and starts the worker thread. A new
// host operation must be listed here, or a host lacking it is not refused.
const int kUsedHostSlots[] = {
    HOST_SLOT_GET_VALUE,      HOST_SLOT_IS_LOCAL_ADDRESS, HOST_SLOT_EXTRACT_ADDRESS,
    HOST_SLOT_NEXT_ADDRESS,   HOST_SLOT_GET_DATE_TIME,    HOST_SLOT_REPLACE_INI_SECTION,
    HOST_SLOT_JOB_CLOSE,      HOST_SLOT_JOB_DISPOSE,      HOST_SLOT_JOB_ADD_RECIPIENT,
    HOST_SLOT_JOB_WRITE,      HOST_SLOT_SHOW_HELP,        HOST_SLOT_FORMAT_DATE,
    HOST_SLOT_STATS_REGISTER, HOST_SLOT_STATS_DEFINE,     HOST_SLOT_STATS_BUMP,
    HOST_SLOT_STATS_ADD,      HOST_SLOT_LOG_MESSAGE,      HOST_SLOT_JOB_CREATE,
};
const int kUsedHostSlotCount = sizeof kUsedHostSlots / sizeof kUsedHostSlots[0];

namespace {

constexpr int kLogCode = 9100;
constexpr int kLogLevel = 15;
constexpr unsigned kWorkerStack = 20480;

// The reason goes to the console and, when the record can carry it, to the
// host's log: a module that does not start must say why.
void refuse(const HOST_INTERFACE* host, const char* text) {
    console_printf("%s\n", text);
    // Runs before the record has been accepted, so both the record and its log slot may be null;
    // the console line is then the only trace.
    if (host != nullptr && host->slots[HOST_SLOT_LOG_MESSAGE] != nullptr) {
        auto log = reinterpret_cast<host_log_message_fn>(host->slots[HOST_SLOT_LOG_MESSAGE]);
        log(static_cast<int16_t>(kLogCode), static_cast<int16_t>(kLogLevel), text);
    }
}

bool host_record_complete(const HOST_INTERFACE* host) {
    for (int i = 0; i < kUsedHostSlotCount; ++i) {
        int slot = kUsedHostSlots[i];
        if (host->slots[slot] == nullptr) {
            char text[256];
            // Gives the index and the byte offset, which depends on pointer width: slot 228 is at
            // 10 + 228 * 4 = 922 on 32-bit and 10 + 228 * 8 = 1834 on 64-bit.
            std::snprintf(text, sizeof text, string_text(IDS_HOST_SLOT_MISSING), slot,
                          static_cast<int>(HOST_INTERFACE_SLOT_OFFSET(slot)));
            refuse(host, text);
            return false;
        }
    }
    return true;
}

bool acceptable(const HOST_INTERFACE* host, const MODULE_INFO* info) {
    if (module_load_failed()) {
        refuse(host, string_text(IDS_LOAD_FAILED));
        return false;
    }
    if (host == nullptr || info == nullptr) {
        refuse(host, string_text(IDS_HOST_RECORD_MISSING));
        return false;
    }
    return host_record_complete(host);
}

// The host's record is copied whole; its own is not referred to again.
void copy_host_record(const HOST_INTERFACE* host) {
    // Allocated on the first call and overwritten by later ones, so g_state.host keeps the same
    // address. It is never freed, as the worker may use it until the process ends.
    static HOST_INTERFACE* copy = new HOST_INTERFACE;
    std::memcpy(copy, host, sizeof(HOST_INTERFACE));
    g_state.host = copy;
}

bool start_tcp_library() {
    g_state.tcp_library = tcp_startup(0, 30);
    if (g_state.tcp_library < 1) {
        refuse(g_state.host, string_text(IDS_TCP_NOT_STARTED));
        return false;
    }
    g_randomize();
    // On this failure tcp_library keeps its value of 1 or more, which is what makes detach shut
    // the library down.
    if (tcp_is_available() == 0) {
        refuse(g_state.host, string_text(IDS_TCP_NOT_AVAILABLE));
        return false;
    }
    return true;
}

void take_host_name() {
    // A repeated module_init keeps the first name; free_settings sets the pointer back to null.
    if (g_state.my_name != nullptr) {
        return;
    }
    const char* name = static_cast<const char*>(host_get_value(HOST_VALUE_MY_NAME));
    if (name == nullptr) {
        name = "";
    }
    size_t n = std::strlen(name);
    g_state.my_name = static_cast<char*>(std::malloc(n + 1));
    // When memory runs out my_name stays null and module_init still succeeds, so readers must
    // allow for null.
    if (g_state.my_name != nullptr) {
        std::memcpy(g_state.my_name, name, n + 1);
    }
}

} // namespace

int module_init(HOST_INTERFACE* host, MODULE_INFO* info) {
    if (!acceptable(host, info)) {
        return 0;
    }
    copy_host_record(host);
    // Must exist before read_settings, since scratch_dir is replaced under this lock. A second
    // call keeps the existing mutex, which another thread may be holding.
    if (g_state.settings_lock == nullptr) {
        g_state.settings_lock = qb_mutex_create();
    }
    if (!start_tcp_library() || !read_settings()) {
        return 0;
    }
    take_host_name();
    load_string(IDS_TITLE, info->title, sizeof info->title);
    load_string(IDS_SHORT_NAME, info->short_name, sizeof info->short_name);
    return 1;
}

void register_statistics(const MODULE_INFO* info) {
    // The title field is 32 bytes and may be filled to the last one without a terminator, so the
    // copy has 33.
    char title[sizeof info->title + 1];
    std::memcpy(title, info->title, sizeof info->title);
    title[sizeof info->title] = '\0';
    g_state.stats_group = host_stats_register(title);
    for (int id : {IDS_STAT_DOWNLOADED, IDS_STAT_DUPLICATES, IDS_STAT_CYCLES}) {
        char label[256];
        load_string(id, label, sizeof label);
        host_stats_define(g_state.stats_group, label, id, 0, 4, 1);
    }
}

void module_startup(MODULE_INFO* info) {
    // One worker, one set of statistics, however often the host calls.
    static std::atomic<bool> started{false};
    // The exchange comes last: a call with a null info, or one made before module_init, returns
    // without using up the single start.
    if (g_state.host == nullptr || info == nullptr || started.exchange(true)) {
        return;
    }
    register_statistics(info);
    qb_start_thread(&poll_thread_entry, nullptr, kWorkerStack);
}

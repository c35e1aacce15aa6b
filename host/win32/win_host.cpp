// quorbin-host for Windows, for tests and for trying the DLL:
//
//   quorbin-host --base DIR [--module FILE] [--once] [--once-timeout SECONDS] [--ui]
//
// It loads quorbind.dll, hands it the host record, stores every queue job as
// files in DIR\queue (see job_files.h), answers which addresses are local from
// the [GENERAL] section of DIR\QUORBIN.INI, and either runs one poll (--once)
// or polls on the module's schedule until it is ended.  With --ui it shows a
// main window holding the module's status panel, whose menu opens the
// module's configuration, and runs until that window is closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <windows.h>

#include "host/address_list.h"
#include "host/date_text.h"
#include "host/host_hooks.h"
#include "host/host_operations.h"
#include "host/host_settings.h"
#include "host/ini_section_replace.h"
#include "host/local_address.h"
#include "host/module_loader.h"
#include "host/once_watch.h"
#include "host/statistics.h"
#include "host/win32/job_files.h"
#include "host/win32/win_main_window.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"

namespace qhost {

namespace {

// The process's exit statuses; run() returns one of them and main() passes it on.
enum Exit { kOk = 0, kInitFailed = 1, kUsage = 2, kOnceTimeout = 3 };

const char kUsageText[] = "usage: quorbin-host --base DIR [--module FILE] [--once] "
                          "[--once-timeout SECONDS] [--ui]\n";

// Everything the host's callbacks need, reached through g_host because their signatures carry no
// context pointer. open_host() fills it before the module is loaded.
struct Host {
    std::string base;
    HostSettings settings;
    LocalAddresses locals;
    Statistics stats;
    std::unique_ptr<JobFiles> queue;
    // Held while a line goes to stderr and the log file, so that lines from different threads keep
    // the same order in both.
    std::mutex log_mutex;
    std::FILE* log = nullptr;
    // Time of the module's latest call in steady_ms() terms, written by host_touch() and read by
    // run_once(), both through interlocked calls since they may run on different threads.
    volatile LONG64 last_activity_ms = 0;
};

// Null until run() sets it; the functions below check for that, and host_log() then still writes
// to stderr.
Host* g_host = nullptr;

// Milliseconds since the system started, so a change of the wall clock moves neither the deadline
// nor the activity times.
int64_t steady_ms() {
    return static_cast<int64_t>(GetTickCount64());
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '\\' || dir.back() == '/' ? dir + name : dir + "\\" + name;
}

// The way the job callbacks reach the queue: each use also counts as activity. Null until
// open_host() has made the queue, and the callbacks then report failure.
JobFiles* queue() {
    host_touch();
    return g_host != nullptr ? g_host->queue.get() : nullptr;
}

// What host_get_value(4) hands out: a value the module passes on unexamined.
int g_list_handle_value = 4;

} // namespace

void host_touch() {
    if (g_host != nullptr)
        InterlockedExchange64(&g_host->last_activity_ms, steady_ms());
}

const LocalAddresses* host_local_addresses() {
    return g_host != nullptr ? &g_host->locals : nullptr;
}

Statistics* host_statistics() {
    return g_host != nullptr ? &g_host->stats : nullptr;
}

// Writes one dated line to stderr and, when it is open, to the log file. For code 5, level 2 and
// text "x" the line ends in "[5/2] x".
void host_log(int code, int level, const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::string line = rfc5322_date(now) + " [" + std::to_string(code) + "/" +
                       std::to_string(level) + "] " + text + "\n";
    if (g_host == nullptr) {
        std::fputs(line.c_str(), stderr);
        return;
    }
    std::lock_guard<std::mutex> hold(g_host->log_mutex);
    std::fputs(line.c_str(), stderr);
    if (g_host->log != nullptr) {
        std::fputs(line.c_str(), g_host->log);
        // Flushed line by line, so the file is up to date even when the process is ended from
        // outside, the usual end of a run without --once or --ui.
        std::fflush(g_host->log);
    }
}

void* QB_CDECL op_get_value(int index) {
    host_touch();
    switch (index) {
    case HOST_VALUE_MY_NAME:
        // The pointer leads into the static Host, so the module may keep it until the process
        // ends. The cast only fits the callback's return type.
        return g_host != nullptr ? const_cast<char*>(g_host->settings.host_name.c_str()) : nullptr;
    case HOST_VALUE_LIST_HANDLE:
        return &g_list_handle_value;
    case HOST_VALUE_OWNER_WINDOW:
        return win_main_window(); // null without --ui
    default:
        host_log(LOG_CODE_HOST, LOG_WARNING,
                 "host_get_value asked for unknown index " + std::to_string(index));
        return nullptr;
    }
}

void QB_CDECL op_get_date_time(HOST_DATE_TIME* record) {
    host_touch();
    if (record)
        fill_host_date_time(std::time(nullptr), record);
}

// The caller's buffer must hold 80 bytes, the bound given to the copy. The same pointer is
// returned, null included.
char* QB_CDECL op_format_date(char* buffer80) {
    host_touch();
    if (buffer80)
        copy_bounded(buffer80, 80, rfc5322_date(std::time(nullptr)));
    return buffer80;
}

// Replaces one section of the host's QUORBIN.INI with the help of the file at path; 1 on success,
// 0 on a null argument or a failure, which is logged.
int QB_CDECL op_replace_ini_section(const char* section, const char* path) {
    host_touch();
    static std::mutex one_at_a_time;
    if (g_host == nullptr || section == nullptr || path == nullptr)
        return 0;
    // Two replacements at once would each work from the same old file, and the later one could
    // undo the earlier.
    std::lock_guard<std::mutex> lock(one_at_a_time);
    std::string error;
    if (!replace_ini_section_file(join(g_host->base, "QUORBIN.INI"), section, path, &error)) {
        host_log(LOG_CODE_HOST, LOG_ERROR,
                 "cannot replace section " + std::string(section) + ": " + error);
        return 0;
    }
    host_log(LOG_CODE_HOST, LOG_INFO,
             "section " + std::string(section) + " of QUORBIN.INI replaced");
    return 1;
}

// This host shows no help; the call counts as activity and is answered with 0.
int QB_CDECL op_show_help(int, int, int) {
    host_touch();
    return 0;
}

void QB_CDECL op_log_message(int16_t code, int16_t level, const char* text) {
    host_touch();
    host_log(code, level, text != nullptr ? text : "");
}

// Only the sender is used of the arguments. The result is the handle that the other job callbacks
// take, or null when no job could be made.
void* QB_CDECL op_job_create(int, const char* sender, int, unsigned int) {
    JobFiles* q = queue();
    return q ? q->create(sender) : nullptr;
}

int QB_CDECL op_job_add_recipient(void* job, const char* address) {
    JobFiles* q = queue();
    return q ? q->add_recipient(job, address) : 0;
}

int QB_CDECL op_job_write(void* job, const char* text) {
    JobFiles* q = queue();
    return q ? q->write(job, text) : 0;
}

// The call marks activity twice, in queue() and after the close, because flushing to the disk may
// take long enough for run_once() to see the module as quiet.
int QB_CDECL op_job_close(void* job) {
    JobFiles* q = queue();
    int result = q ? q->close(job) : 0;
    host_touch(); // the storing itself is activity too
    return result;
}

void QB_CDECL op_job_dispose(void* job) {
    if (JobFiles* q = queue())
        q->dispose(job);
}

namespace {

struct Args {
    std::string base;
    std::string module;
    bool once = false;
    bool ui = false;
    int once_timeout = 300;
};

// Reads the arguments from index 1 on and takes an option's value by stepping i past it. The test
// for a missing value stands before the branches that read one, so argv[++i] stays within argc.
bool parse_args(int argc, char** argv, Args* out, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--once") {
            out->once = true;
        } else if (arg == "--ui") {
            out->ui = true;
        } else if ((arg == "--base" || arg == "--module" || arg == "--once-timeout") &&
                   !has_value) {
            *error = arg + " needs a value";
            return false;
        } else if (arg == "--base") {
            out->base = argv[++i];
        } else if (arg == "--module") {
            out->module = argv[++i];
        } else if (arg == "--once-timeout") {
            // atoi gives 0 for text that does not begin with a number, so the one test refuses
            // "abc" as well as 0 and negative values.
            out->once_timeout = std::atoi(argv[++i]);
            if (out->once_timeout < 1) {
                *error = "--once-timeout needs a number of seconds above 0";
                return false;
            }
        } else {
            *error = "unknown argument " + arg;
            return false;
        }
    }
    if (out->base.empty()) {
        *error = "--base is required";
        return false;
    }
    if (out->ui && out->once) {
        *error = "--ui and --once exclude each other";
        return false;
    }
    return true;
}

// Prepares the host in an order that matters: the log file is opened first so that later warnings
// reach it, and the settings are read before the parts made from them. Only a missing base
// directory or a queue directory that cannot be made is fatal.
bool open_host(Host& host, const Args& args) {
    host.base = args.base;
    if (check_existence(host.base.c_str()) != 2) {
        host_log(LOG_CODE_HOST, LOG_ERROR,
                 "the base directory " + host.base + " is not a directory");
        return false;
    }
    // A log that cannot be opened leaves null here, and host_log() then writes to stderr alone.
    host.log = qb_fopen_private(join(host.base, "quorbin.log").c_str(), "a");
    std::string ini = join(host.base, "QUORBIN.INI");
    // The settings are filled in even when this returns false: they are then parsed from an empty
    // text.
    if (!load_host_settings(ini, host.base, &host.settings))
        host_log(LOG_CODE_HOST, LOG_WARNING, "no settings file " + ini + "; host defaults apply");
    for (const auto& warning : host.settings.warnings)
        host_log(LOG_CODE_HOST, LOG_WARNING, "QUORBIN.INI: " + warning);
    host.locals = LocalAddresses(host.settings.local_users, host.settings.local_domains);
    std::string queue_dir = join(host.base, "queue");
    if (pth_create_path(queue_dir.c_str()) != 1) {
        host_log(LOG_CODE_HOST, LOG_ERROR, "cannot create the queue directory " + queue_dir);
        return false;
    }
    host.queue = std::make_unique<JobFiles>(queue_dir);
    pth_set_base_directory(host.base.c_str());
    // The TCP/IP library gets the trust settings before the module can
    // connect; one that cannot be read is told here, where the cause shows.
    const HostSettings& s = host.settings;
    if (!s.tls_ca_file.empty()) {
        // Opened only to see whether it can be read; a failure is a warning and the path is still
        // handed on below.
        if (std::FILE* probe = std::fopen(s.tls_ca_file.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            host_log(LOG_CODE_HOST, LOG_WARNING,
                     "TLS_CA_FILE " + s.tls_ca_file +
                         " cannot be read; servers it should vouch for will fail");
        }
    }
    // An unset value is passed as null rather than as an empty string.
    tcp_set_tls_trust(s.tls_ca_file.empty() ? nullptr : s.tls_ca_file.c_str(),
                      s.tls_pins.empty() ? nullptr : s.tls_pins.c_str());
    return true;
}

// Copies a fixed-size field that may lack a closing zero when it is full: strnlen stops at size,
// so a full 8-byte field gives 8 characters.
std::string fixed_text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Reads the poll counter that the statistics keep under the module's title; run_once() compares
// later values with the first.
int64_t poll_cycles(Host& host, const MODULE_INFO& info) {
    return host.stats.value_of(fixed_text(info.title, sizeof info.title), kPollCycleCounter);
}

// Without a status panel the end of the poll is taken from the module's calls
// settling, as the POSIX host does when it has no panel.
int run_once(Host& host, const ModuleExports& module, const MODULE_INFO& info, int timeout) {
    // Widened before multiplying, so a large number of seconds does not overflow an int; 300
    // seconds give 300000 ms.
    int64_t deadline = steady_ms() + int64_t{timeout} * 1000;
    // The counter's starting value is taken before the poll is requested; taken later, it could
    // already include a quick poll, whose end would then go unnoticed.
    OnceWatch watch(poll_cycles(host, info), kOnceSettleMs);
    module.state(1, QPMI_STATE_POLL_NOW);
    host_log(LOG_CODE_HOST, LOG_INFO, "one poll requested");
    for (;;) {
        Sleep(200);
        bool idle = (module.state(0, 0) & QPMI_STATE_NO_CONNECTIONS) != 0;
        // The exchange of 0 for 0 changes nothing and serves as an atomic 64-bit read.
        if (watch.over(poll_cycles(host, info), idle,
                       InterlockedCompareExchange64(&host.last_activity_ms, 0, 0), steady_ms())) {
            host_log(LOG_CODE_HOST, LOG_INFO, "the poll and its deliveries have ended");
            return kOk;
        }
        // Tested after the watch, so a poll found to be over in the last round still counts as a
        // success.
        if (steady_ms() >= deadline) {
            host_log(LOG_CODE_HOST, LOG_ERROR,
                     "the poll did not end within " + std::to_string(timeout) + " seconds");
            return kOnceTimeout;
        }
    }
}

void config_ended(int result) {
    host_log(LOG_CODE_HOST, LOG_INFO, "the configuration ended with " + std::to_string(result));
}

// Shows the main window and stays in its message loop until it is closed; only then is the module
// told to shut down. A non-zero code from the loop becomes kInitFailed.
int run_ui(const ModuleExports& module) {
    WinUiModule ui;
    ui.create_dialog = module.create_dialog;
    ui.config = module.config;
    ui.config_ended = &config_ended;
    if (create_win_main_window(ui, 640, 480) == nullptr) {
        host_log(LOG_CODE_HOST, LOG_ERROR, "the main window cannot be created");
        return kInitFailed;
    }
    host_log(LOG_CODE_HOST, LOG_INFO, "the main window is shown");
    int code = run_win_main_window();
    module.shutdown(0);
    host_log(LOG_CODE_HOST, LOG_INFO, "the main window was closed");
    return code == 0 ? kOk : kInitFailed;
}

// Runs the steps in their needed order: arguments, host, module, init, startup, then one of the
// three ways to run. g_host is set before open_host() so that its messages can reach the log file.
int run(int argc, char** argv) {
    Args args;
    std::string error;
    if (!parse_args(argc, argv, &args, &error)) {
        std::fprintf(stderr, "quorbin-host: %s\n%s", error.c_str(), kUsageText);
        return kUsage;
    }
    static Host host; // the module's worker may call the host until the process ends
    g_host = &host;
    if (!open_host(host, args))
        return kInitFailed;
    static ModuleExports module;
    std::string path = args.module.empty() ? default_module_path() : args.module;
    if (!load_module(path, &module, &error)) {
        host_log(LOG_CODE_HOST, LOG_ERROR, error);
        return kInitFailed;
    }
    // Static like the host itself, because the module is given the addresses of both records and
    // its worker outlives this function.
    static HOST_INTERFACE record;
    static MODULE_INFO info;
    build_host_record(&record);
    if (module.init("", &record, &info) == 0) {
        host_log(LOG_CODE_HOST, LOG_ERROR,
                 "module " + path + " failed to initialise (_qpmi_init returned 0)");
        return kInitFailed;
    }
    host_log(LOG_CODE_HOST, LOG_INFO,
             "module " + fixed_text(info.short_name, sizeof info.short_name) + " (" +
                 fixed_text(info.title, sizeof info.title) + ") initialised");
    module.startup(&info);
    if (args.ui)
        return run_ui(module);
    // Without --once or --ui the module polls on its own schedule, and this thread only keeps the
    // process alive.
    if (!args.once) {
        for (;;)
            Sleep(1000);
    }
    int status = run_once(host, module, info, args.once_timeout);
    module.shutdown(0);
    return status;
}

} // namespace

} // namespace qhost

int main(int argc, char** argv) {
    int status = qhost::run(argc, argv);
    // _Exit flushes no streams and runs no destructors. The null argument flushes every open
    // output stream first, and the static Host stays whole for a worker that is still calling it.
    std::fflush(nullptr);
    // The module's worker thread never ends; the process ends here, files
    // already flushed.
    std::_Exit(status);
}

#include "host/host_app.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "host/check_mode.h"
#include "host/command_line.h"
#include "host/companion_files.h"
#include "host/held_retry_runner.h"
#include "host/host_operations.h"
#include "host/host_services.h"
#include "host/module_loader.h"
#include "host/once_watch.h"
#include "host/queue_commands.h"
#include "host/stats_flusher.h"
#include "host/stop_signals.h"
#include "host/ui_host.h"
#include "host/ui_web.h"
#include "platform/baselib/baselib.h"
#include "platform/tcpip/tcpip.h"

namespace qhost {

namespace {

// How often the long-running host looks for held jobs that are due.
constexpr int kHeldRetryScanMs = 30 * 1000;

// Lives until the process ends: the module's worker thread may call the host
// at any moment, also while the main thread shuts down.
struct HostRun {
    HostServices services;
    HOST_INTERFACE record{};
    MODULE_INFO info{};
    ModuleExports module;
    std::unique_ptr<StatsFlusher> flusher;
    std::unique_ptr<HeldRetryRunner> retries;
    qweb::WebServer web;
};

std::string fixed_text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

void log_info(HostRun& run, const std::string& text) {
    run.services.log.write(LOG_CODE_HOST, LOG_INFO, text);
}

void log_error(HostRun& run, const std::string& text) {
    run.services.log.write(LOG_CODE_HOST, LOG_ERROR, text);
}

// The platform libraries get the base directory and the TLS trust settings
// before the module can use them.
void configure_platform(HostRun& run) {
    const HostSettings& s = run.services.settings;
    if (!s.tls_ca_file.empty() && ::access(s.tls_ca_file.c_str(), R_OK) != 0)
        run.services.log.write(LOG_CODE_HOST, LOG_WARNING,
                               "TLS_CA_FILE " + s.tls_ca_file +
                                   " cannot be read; servers it should vouch for will fail");
    pth_set_base_directory(run.services.paths.base.c_str());
    tcp_set_tls_trust(s.tls_ca_file.empty() ? nullptr : s.tls_ca_file.c_str(),
                      s.tls_pins.empty() ? nullptr : s.tls_pins.c_str());
}

// The host's window with the module's status panel, the console mirrored
// from the panel's list, and the web front end when asked for.
bool start_user_interface(HostRun& run, const CommandLine& args) {
    HostUiConfig ui;
    ui.create_dialog = run.module.create_dialog;
    ui.config = run.module.config;
    ui.console_line = [&run](const std::string& line) {
        run.services.log.write(LOG_CODE_CONSOLE, LOG_INFO, "console: " + line);
    };
    ui.console_missed = [&run](int count) {
        run.services.log.write(LOG_CODE_CONSOLE, LOG_WARNING,
                               std::to_string(count) +
                                   " console lines left the module's list before the host "
                                   "could copy them");
    };
    std::string error;
    if (!host_ui_start(ui, &error)) {
        log_error(run, error);
        return false;
    }
    if (host_ui_panel() == nullptr)
        log_error(run, "the module gave no status panel (_qpmi_create_dialog returned null)");
    if (!args.http.empty() &&
        !start_web_front_end(run.web, args.http, run.services.paths.base, &error)) {
        log_error(run, error);
        return false;
    }
    return true;
}

// A module that refused to start has said why on its console, which only its
// status panel shows: the panel is made for the moment, so that the mirror
// hands those lines to the output and the log, and closed again.
void show_refusing_modules_console(HostRun& run) {
    CommandLine without_web;
    if (start_user_interface(run, without_web))
        host_ui_stop();
}

bool start_module(HostRun& run, const CommandLine& args) {
    std::string path = args.module.empty() ? default_module_path() : args.module;
    std::string error;
    if (!load_module(path, &run.module, &error)) {
        log_error(run, error);
        return false;
    }
    build_host_record(&run.record);
    if (run.module.init("", &run.record, &run.info) == 0) {
        log_error(run, "module " + path +
                           " failed to initialise (_qpmi_init returned 0); "
                           "see its console output for the reason");
        show_refusing_modules_console(run);
        return false;
    }
    log_info(run, "module " + fixed_text(run.info.short_name, sizeof run.info.short_name) + " (" +
                      fixed_text(run.info.title, sizeof run.info.title) + ") initialised");
    run.module.startup(&run.info);
    return true;
}

int wait_until_stopped(HostRun& run) {
    for (;;) {
        int sig = wait_for_stop_signal(1000);
        if (sig != 0) {
            log_info(run, std::string("stopping on ") + strsignal(sig));
            return EXIT_OK;
        }
    }
}

int64_t poll_cycles(HostRun& run) {
    return run.services.stats.value_of(fixed_text(run.info.title, sizeof run.info.title),
                                       kPollCycleCounter);
}

// Waits up to ms for a stop signal; true (and logs it) when one came.
bool stopped_during_once(HostRun& run, int ms) {
    int sig = wait_for_stop_signal(ms);
    if (sig == 0)
        return false;
    log_error(run, std::string("stopped on ") + strsignal(sig) + " before the poll ended");
    return true;
}

// A cycle already under way when the host asks (a short poll interval) would
// be taken for the one asked for: the request waits until "Poll now" is
// enabled, which is also when the module takes a request at once.
int wait_for_poll_now_enabled(HostRun& run, UI_HWND panel, int64_t deadline) {
    UI_HWND main = host_ui_main_window();
    while (!look_at_panel(main, panel, poll_cycles(run)).poll_enabled) {
        if (stopped_during_once(run, kPanelLookMs))
            return EXIT_ONCE_INTERRUPTED;
        if (steady_ms() >= deadline)
            return EXIT_ONCE_TIMEOUT;
    }
    return EXIT_OK;
}

// One look for the end of the requested cycle: through the panel when the
// module gave one (last_look: when it was last looked at), else by the guess
// the watch describes.
bool once_poll_over(HostRun& run, OnceWatch& watch, UI_HWND panel, int64_t& last_look) {
    if (panel != nullptr) {
        int64_t now = steady_ms();
        if (!panel_look_due(now, run.services.last_activity_ms, last_look))
            return false;
        last_look = now;
        int64_t cycles = poll_cycles(run); // read before the panel, see OnceWatch
        watch.look(look_at_panel(host_ui_main_window(), panel, cycles));
        return watch.ended();
    }
    bool idle = (run.module.state(0, 0) & QPMI_STATE_NO_CONNECTIONS) != 0;
    return watch.over(poll_cycles(run), idle, run.services.last_activity_ms, steady_ms());
}

int once_timed_out(HostRun& run, const std::string& what, int timeout_seconds) {
    log_error(run,
              what + " within " + std::to_string(timeout_seconds) + " seconds (--once-timeout)");
    return EXIT_ONCE_TIMEOUT;
}

int run_once(HostRun& run, int timeout_seconds) {
    UI_HWND panel = host_ui_panel();
    int64_t deadline = steady_ms() + int64_t{timeout_seconds} * 1000;
    if (panel != nullptr) {
        int status = wait_for_poll_now_enabled(run, panel, deadline);
        if (status == EXIT_ONCE_TIMEOUT)
            return once_timed_out(run,
                                  "no poll was asked for: \"Poll now\" was not enabled "
                                  "(a cycle under way, or \"Pause\" checked)",
                                  timeout_seconds);
        if (status != EXIT_OK)
            return status;
    }
    OnceWatch watch(poll_cycles(run), kOnceSettleMs);
    run.module.state(1, QPMI_STATE_POLL_NOW);
    log_info(run, panel != nullptr ? "one poll requested; its end is read from the status panel"
                                   : "one poll requested; without a status panel its end is "
                                     "taken from the module's calls settling");
    int64_t last_look = steady_ms();
    for (;;) {
        if (stopped_during_once(run, panel != nullptr ? kPanelLookMs : kNoPanelLookMs))
            return EXIT_ONCE_INTERRUPTED;
        if (once_poll_over(run, watch, panel, last_look)) {
            log_info(run, "the poll and its deliveries have ended");
            return EXIT_OK;
        }
        if (steady_ms() >= deadline)
            return once_timed_out(run, "the poll did not end", timeout_seconds);
    }
}

// Stops what the host itself runs and leaves its files complete on disk.
void finish(HostRun& run) {
    run.web.stop();
    if (run.retries)
        run.retries->stop();
    host_ui_stop();
    if (run.services.queue)
        run.services.queue->refuse_new_jobs();
    if (run.flusher)
        run.flusher->stop();
    run.services.log.close();
}

int usage_error(const std::string& error) {
    std::fprintf(stderr, "quorbin-host: %s\n%s", error.c_str(), kUsage);
    return EXIT_USAGE;
}

int print_help() {
    std::fputs(kUsage, stdout);
    std::fputs(kHelpText, stdout);
    return EXIT_OK;
}

} // namespace

int run_host(int argc, char** argv) {
    CommandLine args;
    std::string error;
    if (!parse_command_line(argc, argv, &args, &error))
        return usage_error(error);
    if (args.help)
        return print_help();
    if (args.version) {
        std::printf("quorbin-host %s\n", QB_VERSION);
        return EXIT_OK;
    }
    // Before any password is read: a core dump would hold them all in clear.
    if (!args.core_dumps && !qb_disable_core_dumps()) {
        std::fprintf(stderr, "quorbin-host: core dumps could not be turned off "
                             "(--core-dumps runs without that)\n");
        return EXIT_INIT_FAILED;
    }
    if (args.check)
        return run_check(args);
    if (args.list_queue)
        return run_queue_list(args);
    if (!args.requeue.empty())
        return run_requeue(args);
    block_stop_signals();
    static HostRun run; // see HostRun; never destroyed before the process ends
    if (!open_host_services(run.services, absolute_path_of(args.base), true))
        return EXIT_INIT_FAILED;
    if (!run.services.settings.delivery_error.empty()) {
        log_error(run, "QUORBIN.INI: " + run.services.settings.delivery_error +
                           "; nothing is polled until it names a delivery target");
        return EXIT_INIT_FAILED;
    }
    install_host_services(&run.services);
    log_info(run, "quorbin-host starting in " + run.services.paths.base + ", delivering to " +
                      run.services.settings.delivery.describe());
    configure_platform(run);
    run.flusher = std::make_unique<StatsFlusher>(
        run.services.stats, run.services.paths.stats_file(), &run.services.log);
    run.flusher->start();
    if (!start_module(run, args)) {
        finish(run);
        return EXIT_INIT_FAILED;
    }
    if (!start_user_interface(run, args)) {
        run.module.shutdown(0);
        finish(run);
        return EXIT_INIT_FAILED;
    }
    int status = EXIT_OK;
    if (args.once) {
        status = run_once(run, args.once_timeout);
        // The timer's run is also when held jobs that are due get their turn.
        if (status == EXIT_OK)
            run.services.queue->retry_due(std::time(nullptr));
    } else {
        run.retries = std::make_unique<HeldRetryRunner>(*run.services.queue, kHeldRetryScanMs);
        run.retries->start();
        status = wait_until_stopped(run);
    }
    run.module.shutdown(0);
    log_info(run, "module shut down; quorbin-host ends with status " + std::to_string(status));
    finish(run);
    return status;
}

} // namespace qhost

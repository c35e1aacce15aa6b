#include "host/ui_host.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "host/system_log.h"
#include "host/ui_console_tap.h"
#include "host/ui_main_window.h"
#include "platform/ui/ui_thread.h"

namespace qhost {

namespace {

struct HostUi {
    std::mutex mutex;
    HostUiConfig config;
    bool running = false;
    UI_HWND main = nullptr;
    UI_HWND panel = nullptr;
    std::unique_ptr<ConsoleMirror> mirror;
    std::thread config_thread;
    bool config_open = false;
    int last_config_result = -1;
};

HostUi& ui() {
    static HostUi state;
    return state;
}

void emit_console_line(const HostUiConfig& config, const std::string& line) {
    if (config.console_to_stdout) {
        // A server's text reaches the console: no control character of it
        // reaches the terminal.
        std::printf("%s\n", one_log_line(line).c_str());
        std::fflush(stdout);
    }
    if (config.console_line)
        config.console_line(line);
}

// On the UI thread, without the state's lock (the module may ask for the
// main window meanwhile): the module's panel as a child of the main window.
void create_panel(HostUi& s, qpmi_create_dialog_fn create_dialog, UI_HWND main,
                  ConsoleMirror* mirror) {
    UI_HWND panel = create_dialog != nullptr ? static_cast<UI_HWND>(create_dialog(main)) : nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.panel = panel;
    }
    if (panel != nullptr) {
        console_tap_install(panel, mirror);
        set_main_panel(main, panel);
        layout_main_panel(main);
        ui_show_window(panel, UI_SW_SHOW);
    }
    ui_show_window(main, UI_SW_SHOW);
}

bool config_running(HostUi& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.config_open;
}

} // namespace

bool host_ui_start(const HostUiConfig& config, std::string* error) {
    HostUi& s = ui();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.running) {
        *error = "the user interface is already running";
        return false;
    }
    if (ui_start_thread() != 1) {
        *error = "cannot start the UI thread (another loop runs)";
        return false;
    }
    s.config = config;
    s.main = create_main_window(config.title, config.width, config.height);
    if (s.main == nullptr) {
        ui_stop_thread();
        *error = "cannot create the host's main window";
        return false;
    }
    HostUiConfig copy = config;
    s.mirror = std::make_unique<ConsoleMirror>(
        [copy](const std::string& line) { emit_console_line(copy, line); },
        [copy](int count) {
            if (copy.console_missed)
                copy.console_missed(count);
        });
    s.panel = nullptr;
    s.running = true;
    UI_HWND main = s.main;
    ConsoleMirror* mirror = s.mirror.get();
    lock.unlock();
    run_on_ui_thread(
        main, [&s, &config, main, mirror] { create_panel(s, config.create_dialog, main, mirror); });
    return true;
}

void host_ui_stop() {
    HostUi& s = ui();
    std::thread config_thread;
    UI_HWND main;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        s.running = false;
        main = s.main;
        config_thread = std::move(s.config_thread);
    }
    // Without the lock: the UI thread may be waiting for it (a dialog asking
    // for the main window).
    run_on_ui_thread(main, [] { console_tap_remove(); });
    // A configuration asked for just before may open its dialog after the
    // loop has seen its end: on the leaving UI thread (work queued before the
    // end is still done) or on the configuration's own thread once no UI
    // thread is left. Either way its modal loop runs until it is told to end,
    // and the leaving UI thread cannot be joined before that: it is told
    // again and again, beside the join, until the configuration has returned.
    std::thread ender([&s] {
        while (config_running(s)) {
            ui_quit(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ui_stop_thread();
    ender.join();
    if (config_thread.joinable())
        config_thread.join();
}

UI_HWND host_ui_main_window() {
    std::lock_guard<std::mutex> lock(ui().mutex);
    return ui().main;
}

UI_HWND host_ui_panel() {
    std::lock_guard<std::mutex> lock(ui().mutex);
    return ui().panel;
}

ConfigStart host_ui_open_config() {
    HostUi& s = ui();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running || s.config.config == nullptr)
        return ConfigStart::unavailable;
    if (s.config_open)
        return ConfigStart::already_open;
    if (s.config_thread.joinable())
        s.config_thread.join(); // the last one has ended: config_open is clear
    s.config_open = true;
    UI_HWND main = s.main;
    qpmi_config_fn config = s.config.config;
    s.config_thread = std::thread([&s, main, config] {
        int result = -1;
        run_on_ui_thread(main, [&result, config] { result = config(); });
        std::lock_guard<std::mutex> done(s.mutex);
        s.config_open = false;
        s.last_config_result = result;
    });
    return ConfigStart::started;
}

int host_ui_last_config_result() {
    std::lock_guard<std::mutex> lock(ui().mutex);
    return ui().last_config_result;
}

bool host_ui_resize(int width, int height) {
    UI_HWND main = host_ui_main_window();
    if (main == nullptr || width < 1 || height < 1)
        return false;
    run_on_ui_thread(main, [main, &width, &height] {
        clamp_to_panel_minimum(main, &width, &height);
        UI_RECT r{};
        ui_get_window_rect(main, &r);
        ui_move_window(main, r.left, r.top, width, height, 1);
    });
    return true;
}

} // namespace qhost

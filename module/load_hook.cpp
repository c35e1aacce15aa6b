// The library's load and unload hook.
#include "module/load_hook.h"

#include <atomic>
#include <mutex>

#include "module/console_release.h"
#include "module/module_state.h"
#include "module/panel_link.h"
#include "platform/tcpip/tcpip.h"

namespace {

// Turns the loader's notices into setup and teardown. Attach stores the instance and notes whether
// the panel class was registered; detach empties a fixed table of routines, then releases the
// console and the TCP/IP library. One mutex guards the table and its count. The failure flag is
// atomic, and module_init reads it through module_load_failed.
constexpr int kMaxUnloadRoutines = 8;

std::mutex g_unload_mutex;
void (*g_unload_routines[kMaxUnloadRoutines])() = {};
int g_unload_count = 0;
std::atomic<bool> g_load_failed{false};

void run_unload_routines() {
    std::lock_guard<std::mutex> lock(g_unload_mutex);
    while (g_unload_count > 0) {
        // The count drops before the call, so a second detach does not run a routine again. The
        // mutex is still held here and is not recursive: a routine must not call
        // register_unload_routine.
        void (*routine)() = g_unload_routines[--g_unload_count];
        routine();
    }
}

int attach(void* instance) {
    g_state.instance = instance;
    if (!panel_register_class()) {
        g_load_failed = true;
        return 0;
    }
    g_load_failed = false;
    return 1;
}

void detach() {
    run_unload_routines();
    console_release();
    // Still 0 when module_init never got as far as tcp_startup.
    if (g_state.tcp_library >= 1) {
        tcp_shutdown(g_state.tcp_library);
    }
}

} // namespace

int qpmi_library_entry(void* instance, int reason, void* /*reserved*/) {
    try {
        switch (reason) {
        case QB_REASON_PROCESS_ATTACH:
            return attach(instance);
        case QB_REASON_PROCESS_DETACH:
            detach();
            return 1;
        default:
            return 1;
        }
    } catch (...) {
        return reason == QB_REASON_PROCESS_ATTACH ? 0 : 1;
    }
}

bool module_load_failed() {
    return g_load_failed;
}

bool register_unload_routine(void (*routine)()) {
    std::lock_guard<std::mutex> lock(g_unload_mutex);
    if (routine == nullptr || g_unload_count == kMaxUnloadRoutines) {
        return false;
    }
    g_unload_routines[g_unload_count++] = routine;
    return true;
}

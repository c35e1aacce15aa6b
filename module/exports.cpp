// The seven entry points.  Nothing thrown inside may cross into the host.
#include "module/exports.h"

#include "module/module_init.h"
#include "module/module_state.h"
#include "module/panel_link.h"
#include "platform/tcpip/tcpip.h"

extern "C" {

// The text argument is ignored; an exception gives the host 0.
QPMI_EXPORT int QB_CDECL _qpmi_init(const char* /*text*/, HOST_INTERFACE* host, MODULE_INFO* info) {
    try {
        return module_init(host, info);
    } catch (...) {
        return 0;
    }
}

QPMI_EXPORT int QB_CDECL _qpmi_startup(MODULE_INFO* info) {
    try {
        module_startup(info);
    } catch (...) {
    }
    // The answer is 1 whether or not module_startup threw.
    return 1;
}

QPMI_EXPORT unsigned int QB_CDECL _qpmi_state(int apply, unsigned int request) {
    try {
        return module_state_bits(apply, request);
    } catch (...) {
        return 0;
    }
}

QPMI_EXPORT int QB_CDECL _qpmi_can_process(void) {
    return 0;
}

QPMI_EXPORT int QB_CDECL _qpmi_config(void) {
    try {
        return config_dialog_run();
    } catch (...) {
        // An exception reaches the caller as the result -1.
        return -1;
    }
}

QPMI_EXPORT void* QB_CDECL _qpmi_create_dialog(void* parent) {
    try {
        void* panel = panel_create(parent);
        if (panel != nullptr) {
            // Kept so that console output can find the panel's list control; a null result leaves
            // the stored handle as it was.
            g_state.panel = panel;
        }
        return panel;
    } catch (...) {
        return nullptr;
    }
}

// A nonzero flag returns at once; only zero reaches tcp_after. Both paths answer 1, even if that
// call throws.
QPMI_EXPORT int QB_CDECL _qpmi_shutdown(int flag) {
    if (flag != 0) {
        return 1;
    }
    try {
        tcp_after(1);
    } catch (...) {
    }
    return 1;
}

} // extern "C"

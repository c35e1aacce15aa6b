// The state word of _qpmi_state: what the host reads, and the requests it makes.
#include "module/module_init.h"
#include "module/module_state.h"
#include "module/poll_wake.h"
#include "platform/tcpip/tcpip.h"
#include "platform/ui/ui.h"
#include "resources/resource_ids.h"

namespace {

// set, clear, invert: in that order, so that set with invert leaves it clear.
void apply_flag(std::atomic<uint8_t>& flag, unsigned int request, unsigned int set,
                unsigned int clear, unsigned int invert) {
    if (request & set) {
        flag = 1;
    }
    if (request & clear) {
        flag = 0;
    }
    if (request & invert) {
        flag = flag ? 0 : 1;
    }
}

void apply_state_request(unsigned int request) {
    apply_flag(g_state.active, request, QPMI_STATE_ACTIVE, QPMI_STATE_INACTIVE,
               QPMI_STATE_INVERT_ACTIVE);
    apply_flag(g_state.paused, request, QPMI_STATE_PAUSED, QPMI_STATE_RUNNING,
               QPMI_STATE_INVERT_PAUSED);
    UI_HWND panel = static_cast<UI_HWND>(g_state.panel.load());
    if (panel != nullptr) {
        ui_check_dlg_button(panel, PANEL_PAUSE, g_state.paused ? 1 : 0);
    }
    if (request & QPMI_STATE_POLL_NOW) {
        g_state.poll_now = 1;
    }
    // A poll asked for, or one that a pause or inactivity held back, starts now.
    poll_wake();
}

} // namespace

unsigned int module_state_bits(int apply, unsigned int request) {
    unsigned int bits = g_state.active ? QPMI_STATE_ACTIVE : QPMI_STATE_INACTIVE;
    bits |= g_state.paused ? QPMI_STATE_PAUSED : QPMI_STATE_RUNNING;
    if (tcp_count_instances() < 1) {
        bits |= QPMI_STATE_NO_CONNECTIONS;
    }
    if (apply != 0) {
        apply_state_request(request);
    }
    return bits;
}

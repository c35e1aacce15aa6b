#include "module/poll_wake.h"

#include "platform/baselib/baselib.h"

namespace {

// Made on first use and kept for the life of the process: the worker thread is
// never joined, so it may still wait on it while the library is shut down.
QB_EVENT* wake_event() {
    static QB_EVENT* event = qb_event_create();
    return event;
}

} // namespace

void poll_wake() {
    qb_event_set(wake_event());
}

void poll_wait_ms(unsigned ms) {
    QB_EVENT* event = wake_event();
    if (event == nullptr) {
        qb_sleep_ms(ms); // no memory for the event: the plain step still works
        return;
    }
    qb_event_wait(event, ms);
}

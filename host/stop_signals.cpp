#include "host/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace qhost {

namespace {
sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void block_stop_signals() {
    sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a peer that hangs up is an error code, not a kill
}

int wait_for_stop_signal(int ms) {
    sigset_t set = stop_set();
    struct timespec timeout {
        ms / 1000, static_cast<long>(ms % 1000) * 1000000L
    };
    for (;;) {
        int sig = sigtimedwait(&set, nullptr, &timeout);
        if (sig > 0)
            return sig;
        if (errno != EINTR)
            return 0;
    }
}

} // namespace qhost

// The shared operations' view of quorbin-host's services.
#include "host/host_hooks.h"

#include "host/host_services.h"

namespace qhost {

// Does nothing while no host is installed.
void host_touch() {
    if (HostServices* host = host_services())
        host->touch();
}

// Null both while no host is installed and while the installed one has no queue yet, since the
// addresses are reached through the queue.
const LocalAddresses* host_local_addresses() {
    HostServices* host = host_services();
    return host != nullptr && host->queue != nullptr ? &host->queue->locals() : nullptr;
}

Statistics* host_statistics() {
    HostServices* host = host_services();
    return host != nullptr ? &host->stats : nullptr;
}

// Without an installed host the line is dropped.
void host_log(int code, int level, const std::string& text) {
    if (HostServices* host = host_services())
        host->log.write(code, level, text);
}

} // namespace qhost

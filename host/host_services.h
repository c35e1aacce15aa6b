// Everything the host's operations work on, in one place.  The operations in
// the host record are plain functions, so they reach it through one pointer
// that the program (or a test) installs before handing the record out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_paths.h"
#include "host/host_settings.h"
#include "host/job_queue.h"
#include "host/local_address.h"
#include "host/statistics.h"
#include "host/system_log.h"

namespace qhost {

struct HostServices {
    HostPaths paths;
    SystemLog log;
    HostSettings settings;
    Statistics stats;
    std::unique_ptr<JobQueue> queue;
    // Milliseconds of a steady clock at the module's last call of any operation.
    std::atomic<int64_t> last_activity_ms{0};

    void touch();
};

// Opens the log, reads the host's settings and sets up the queue for base_dir.
// Settings problems are logged; false only when the base directory is unusable.
bool open_host_services(HostServices& host, const std::string& base_dir, bool log_to_stderr);

void install_host_services(HostServices* host);
HostServices* host_services();

int64_t steady_ms();

} // namespace qhost

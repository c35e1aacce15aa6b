/*
 * Keeps the one pointer through which plain functions reach the host's state, and brings that
 * state up for a base directory. The log is opened first so that later problems can be reported,
 * then the settings are read, and the queue is built from them. Opening does not install the
 * pointer: that is a separate call, and ownership stays with the caller.
 */
#include "host/host_services.h"

#include <chrono>
#include <sys/stat.h>

#include "host/durable_file.h"

namespace qhost {

namespace {
std::atomic<HostServices*> g_host{nullptr};
} // namespace

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void HostServices::touch() {
    last_activity_ms = steady_ms();
}

void install_host_services(HostServices* host) {
    g_host = host;
}
HostServices* host_services() {
    return g_host;
}

bool open_host_services(HostServices& host, const std::string& base_dir, bool log_to_stderr) {
    host.paths.base = base_dir;
    struct stat st {};
    if (::stat(base_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The usual log file would lie under the directory just found unusable, so its path is not
        // used.
        host.log.open("", log_to_stderr);
        host.log.write(LOG_CODE_HOST, LOG_ERROR,
                       "the base directory " + base_dir + " is not a directory");
        return false;
    }
    if (!host.log.open(host.paths.log_file(), log_to_stderr)) {
        host.log.write(LOG_CODE_HOST, LOG_ERROR,
                       errno_text("cannot open the log " + host.paths.log_file()));
        return false;
    }
    if (!load_host_settings(host.paths.ini_file(), base_dir, &host.settings))
        host.log.write(LOG_CODE_HOST, LOG_WARNING,
                       "no settings file " + host.paths.ini_file() + "; host defaults apply");
    for (const auto& warning : host.settings.warnings)
        host.log.write(LOG_CODE_HOST, LOG_WARNING, "QUORBIN.INI: " + warning);
    // The queue is given the address of host.log; as a later member of HostServices it is
    // destroyed before the log.
    host.queue = std::make_unique<JobQueue>(
        host.paths, LocalAddresses(host.settings.local_users, host.settings.local_domains),
        host.settings.host_name, &host.log);
    host.queue->retry_held();
    // Otherwise the time would stay 0 until the module's first call and look like a long silence.
    host.touch();
    return true;
}

} // namespace qhost

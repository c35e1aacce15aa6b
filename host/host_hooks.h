// What the host operations shared by every host program (the record, the
// address and the statistics operations) need from the program around them.
// Each host program defines these once.
#pragma once

#include <string>

namespace qhost {

class LocalAddresses;
class Statistics;

// Codes and levels of the host's own log lines.  The module passes its own
// numbers (9100/15 for a failed queue job); they are written as given.
enum HostLogCode {
    LOG_CODE_HOST = 1000,
    LOG_CODE_QUEUE = 1100,
    LOG_CODE_SLOT = 1200,
    LOG_CODE_CONSOLE = 1300 // the module's console lines, mirrored
};
enum HostLogLevel { LOG_INFO = 5, LOG_WARNING = 10, LOG_ERROR = 15 };

// The module has just called an operation (the --once watch waits for quiet).
void host_touch();
// Null before the host has read its settings.
const LocalAddresses* host_local_addresses();
Statistics* host_statistics();
void host_log(int code, int level, const std::string& text);

} // namespace qhost

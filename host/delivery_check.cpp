#include "host/delivery_check.h"

namespace qhost {

void check_delivery(const HostServices& host, CheckReport& report) {
    const HostSettings& s = host.settings;
    if (!s.delivery_error.empty()) {
        report.fail("delivery", s.delivery_error);
        return;
    }
    check_writable_directory("Maildirs", host.paths.mail_root(), report);
}

} // namespace qhost

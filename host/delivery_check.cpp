/*
 * Checks whichever delivery target the settings name: local Maildirs by testing the mail root for
 * writing, a mail server by probing it and reporting its greeting or the error.
 */
#include "host/delivery_check.h"

#include "host/server_delivery.h"

namespace qhost {

void check_delivery(const HostServices& host, CheckReport& report) {
    const HostSettings& s = host.settings;
    // A delivery setting already marked faulty ends the check, so nothing is probed.
    if (!s.delivery_error.empty()) {
        report.fail("delivery", s.delivery_error);
        return;
    }
    if (!s.delivery.server()) {
        check_writable_directory("Maildirs", host.paths.mail_root(), report);
        return;
    }
    ServerDelivery server(s.delivery, s.host_name, 30000);
    std::string greeting, error;
    std::string what = "delivery " + s.delivery.describe();
    if (server.probe(&greeting, &error))
        report.ok(what, greeting);
    else
        report.fail(what, error);
}

} // namespace qhost

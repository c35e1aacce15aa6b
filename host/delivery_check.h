// The delivery target's part of a check: the Maildirs can be written, or the
// mail server answers and takes a client (greeting, LHLO/EHLO, QUIT).
#pragma once

#include "host/check_mode.h"
#include "host/host_services.h"

namespace qhost {

void check_delivery(const HostServices& host, CheckReport& report);

} // namespace qhost

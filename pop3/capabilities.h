// What a server says it can do (CAPA, RFC 2449), as far as logging in and
// sending commands ahead need it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sasl/sasl.h"

struct Pop3Capabilities {
    bool known = false; // CAPA was answered; otherwise nothing below is known
    bool stls = false;
    bool user = false;
    bool pipelining = false;       // RFC 2449 PIPELINING
    std::vector<std::string> sasl; // mechanism names as listed, upper case

    bool lists(qsasl::Mech mech) const;
    // Takes one line of the CAPA text (line end removed).
    void take_line(std::string_view line);
};

// The "<...@...>" timestamp of an APOP greeting, or empty when it has none.
std::string apop_timestamp(std::string_view greeting);

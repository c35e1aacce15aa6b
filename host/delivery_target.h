// Where the host hands the mail it stores: its own Maildirs (the default), or
// an existing mail server over LMTP or SMTP.  Set by DELIVERY in [GENERAL]:
//
//   DELIVERY : maildir
//   DELIVERY : lmtp:/run/dovecot/lmtp      LMTP on a Unix socket
//   DELIVERY : lmtp:127.0.0.1:24           LMTP over TCP (port 24 when omitted)
//   DELIVERY : smtp:127.0.0.1:25           SMTP (port 25 when omitted); [::1]:25 for IPv6
#pragma once

#include <string>
#include <string_view>

namespace qhost {

struct DeliveryTarget {
    enum Kind { MAILDIR, LMTP, SMTP };
    Kind kind = MAILDIR;
    std::string socket_path; // LMTP on a Unix socket
    std::string host;        // otherwise: a host name or address
    int port = 0;

    bool server() const { return kind != MAILDIR; }
    // "maildir", "lmtp:/run/dovecot/lmtp", "smtp:127.0.0.1:25".
    std::string describe() const;
};

// False with a reason when the value names no target.
bool parse_delivery_target(std::string_view value, DeliveryTarget* out, std::string* error);

} // namespace qhost

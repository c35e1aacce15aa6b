// The host's own keys of the [GENERAL] section of QUORBIN.INI.
//
//   HOSTNAME      : mail.example        this mail system's name (default: the system's host name)
//   LOCAL_DOMAINS : a.example, b.example domains whose users are local (may repeat; lists add up)
//   LOCAL_USERS   : alice, bob          local users, each with a Maildir mail/USER/ (may repeat)
//   TLS_CA_FILE   : certs/ca.pem        extra trusted CA file (PEM); relative to the base directory
//   TLS_PINS      : hex, hex            SHA-256 fingerprints of accepted server certificates
//   DELIVERY      : maildir             or lmtp:/path, lmtp:HOST:PORT, smtp:HOST:PORT (see
//                                       delivery_target.h)
//
// Every other key of [GENERAL] (MYNAME is the module's) is passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/delivery_target.h"

namespace qhost {

struct HostSettings {
    std::string host_name;
    std::vector<std::string> local_users;   // spelling as configured; unique without regard to case
    std::vector<std::string> local_domains; // lower case
    std::string tls_ca_file;
    std::string tls_pins;
    DeliveryTarget delivery;
    std::string delivery_error; // a DELIVERY value that names no target: the host must not run
    std::vector<std::string> warnings; // why a value was refused
};

// Reads the keys above from the text of a settings file.  A user name that could
// not serve as a directory name is refused with a warning.
HostSettings parse_host_settings(std::string_view ini_text, const std::string& base_dir);

// Reads the settings file; a missing file gives the defaults and false.
bool load_host_settings(const std::string& ini_path, const std::string& base_dir,
                        HostSettings* settings);

// A user name that is safe as one path component: letters, digits, '.', '_',
// '-', '+'; not beginning with '.'; at most 64 characters.
bool valid_local_user_name(std::string_view name);

// The system's host name, "localhost" when it has none.
std::string system_host_name();

} // namespace qhost

/*
 * Turns the text of the settings file into a HostSettings value. The parser walks the lines, keeps
 * track of whether it is inside [GENERAL], and passes each keyword line found there to apply_key,
 * which stores the value or hands it to a list, path or delivery helper. Refused list items leave
 * a warning and the rest of the list still counts. User and domain lists add up over repeated
 * lines, while a repeated HOSTNAME or TLS key replaces the earlier value.
 */
#include "host/host_settings.h"

#include <unordered_set>

#include "host/ini_text.h"

namespace qhost {

bool valid_local_user_name(std::string_view name) {
    // The test for a leading '.' also rules out "." and "..", and '/' is not in the set below, so
    // the name stays a single path component.
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

void add_users(HostSettings& s, std::string_view value) {
    // Seeded with the users of earlier lines, so repeats are found across lines too: "alice, Bob"
    // followed by "BOB" leaves alice and Bob, in the first spelling.
    std::unordered_set<std::string> known;
    for (const auto& u : s.local_users)
        known.insert(lower_ascii(u));
    for (const auto& user : split_list(value)) {
        if (!valid_local_user_name(user)) {
            s.warnings.push_back("LOCAL_USERS: '" + user + "' is not a usable user name; ignored");
            continue;
        }
        if (known.insert(lower_ascii(user)).second)
            s.local_users.push_back(user);
    }
}

void add_domains(HostSettings& s, std::string_view value) {
    for (const auto& item : split_list(value)) {
        std::string domain = lower_ascii(item);
        if (domain.find('@') != std::string::npos || domain.find('/') != std::string::npos) {
            s.warnings.push_back("LOCAL_DOMAINS: '" + item + "' is not a domain; ignored");
            continue;
        }
        // Stored domains are already in lower case, so a plain comparison is enough.
        bool known = false;
        for (const auto& d : s.local_domains)
            known = known || d == domain;
        if (!known)
            s.local_domains.push_back(domain);
    }
}

// Absolute on either platform: "/x", "\\x" or a drive, "C:\x".
bool is_absolute(const std::string& path) {
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // front() needs a non-empty path; resolve_path tests for that before it calls here.
    return drive || path.front() == '/' || path.front() == '\\';
}

std::string resolve_path(const std::string& value, const std::string& base_dir) {
    // An empty value stays empty instead of turning into the base directory. With base "/srv/q",
    // "certs/ca.pem" becomes "/srv/q/certs/ca.pem".
    if (value.empty() || is_absolute(value) || base_dir.empty())
        return value;
    return base_dir + (base_dir.back() == '/' ? "" : "/") + value;
}

void apply_key(HostSettings& s, const std::string& key, const std::string& value,
               const std::string& base_dir) {
    if (iequals(key, "HOSTNAME"))
        s.host_name = value;
    else if (iequals(key, "LOCAL_USERS"))
        add_users(s, value);
    else if (iequals(key, "LOCAL_DOMAINS"))
        add_domains(s, value);
    else if (iequals(key, "TLS_CA_FILE"))
        s.tls_ca_file = resolve_path(value, base_dir);
    else if (iequals(key, "TLS_PINS"))
        s.tls_pins = value;
    else if (iequals(key, "DELIVERY")) {
        std::string error;
        if (!parse_delivery_target(value, &s.delivery, &error))
            s.delivery_error = "DELIVERY: " + error;
    }
}

} // namespace

HostSettings parse_host_settings(std::string_view ini_text, const std::string& base_dir) {
    HostSettings s;
    bool in_general = false;
    for (std::string_view line : split_lines_keep_ends(ini_text)) {
        std::string name, key, value;
        if (ini_header_name(line, &name)) {
            // Any other header switches reading off again, and a second [GENERAL] switches it back
            // on.
            in_general = iequals(name, "GENERAL");
            continue;
        }
        if (in_general && ini_keyword_line(line, &key, &value))
            apply_key(s, key, value, base_dir);
    }
    // Covers a HOSTNAME line with an empty value as well as a missing one.
    if (s.host_name.empty())
        s.host_name = system_host_name();
    return s;
}

} // namespace qhost

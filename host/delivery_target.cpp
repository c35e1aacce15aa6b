/*
 * Turns a delivery setting into a target and a target back into text. The value is split at its
 * first colon: the scheme sets the kind and default port, and the rest is a socket path when it
 * starts with a slash, otherwise a host with an optional port. The target is built in a local and
 * copied out only on success, so a failed parse leaves the caller's target as it was.
 */
#include "host/delivery_target.h"

#include <cstdlib>

#include "host/ini_text.h"

namespace qhost {

namespace {

bool parse_port(const std::string& text, int* port) {
    // At most five digits keeps strtol far from overflow, and the digits-only test refuses the
    // signs and leading blanks strtol would accept, such as "+25".
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > 65535)
        return false;
    *port = static_cast<int>(v);
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool parse_host_port(const std::string& text, DeliveryTarget* out, std::string* error) {
    std::string host = text, port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            *error = "an IPv6 address goes in brackets: [::1]:25";
            return false;
        }
        host = text.substr(1, close - 1);
        // For "[::1]:25" the bracket closes at index 4, so the host is "::1" and the port text
        // starts at index 6.
        port = close + 1 < text.size() ? text.substr(close + 2) : "";
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // A bare "::1" splits at its last colon into ":" and "1"; the colon left in the host gives
        // it away.
        if (host.find(':') != std::string::npos) {
            *error = "an IPv6 address goes in brackets: [::1]:25";
            return false;
        }
    }
    if (host.empty() || host.find_first_of(" \t/") != std::string::npos) {
        *error = "no server named";
        return false;
    }
    // With no port text, as in "host" or "host:", out->port keeps the scheme's default set by the
    // caller.
    if (!port.empty() && !parse_port(port, &out->port)) {
        *error = "the port is not a number from 1 to 65535";
        return false;
    }
    out->host = host;
    return true;
}

} // namespace

std::string DeliveryTarget::describe() const {
    if (kind == MAILDIR)
        return "maildir";
    std::string scheme = kind == LMTP ? "lmtp:" : "smtp:";
    if (!socket_path.empty())
        return scheme + socket_path;
    bool v6 = host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool parse_delivery_target(std::string_view value, DeliveryTarget* out, std::string* error) {
    std::string text(trim_blanks(value));
    DeliveryTarget t;
    std::string lower = lower_ascii(text);
    if (lower == "maildir") {
        *out = t;
        return true;
    }
    size_t colon = text.find(':');
    std::string scheme = colon == std::string::npos ? lower : lower.substr(0, colon);
    // Cut from the original text, not the lowercased one, because socket paths are case-sensitive.
    std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (scheme == "lmtp") {
        t.kind = DeliveryTarget::LMTP;
        t.port = 24;
    } else if (scheme == "smtp") {
        t.kind = DeliveryTarget::SMTP;
        t.port = 25;
    } else {
        *error = "'" + text + "' is not maildir, lmtp:... or smtp:...";
        return false;
    }
    if (!rest.empty() && rest.front() == '/') {
        if (t.kind == DeliveryTarget::SMTP) {
            *error = "SMTP is spoken over TCP only: smtp:HOST:PORT";
            return false;
        }
        t.socket_path = rest;
        *out = t;
        return true;
    }
    if (!parse_host_port(rest, &t, error))
        return false;
    *out = t;
    return true;
}

} // namespace qhost

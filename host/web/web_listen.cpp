/*
 * Splits a listen address into host and port, recognises loopback addresses and lists the Host
 * values that name the server. Addresses are judged by inet_pton, which looks up no names. Hosts
 * travel without brackets between these functions, and host_header_values puts them back for IPv6.
 */
#include "host/web/web_listen.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace qweb {

namespace {

bool numeric_address(const std::string& host, bool* v6) {
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, host.c_str(), buffer) == 1) {
        *v6 = false;
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), buffer) == 1) {
        *v6 = true;
        return true;
    }
    return false;
}

bool parse_port(const std::string& text, int* port) {
    // At most five digits keeps the value to 99999, so strtol cannot overflow. Leading zeros are
    // allowed: "00080" gives 80.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > 65535)
        return false;
    *port = static_cast<int>(value);
    return true;
}

std::string with_brackets(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

bool parse_listen_address(const std::string& text, ListenAddress* out, std::string* error) {
    std::string host, port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        // The length is tested before the character after the bracket is read. In "[::1]:8080" the
        // bracket closes at 4, which leaves "::1" and "8080".
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *error = "--http: expected [IPv6-ADDRESS]:PORT, got \"" + text + "\"";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        // A second colon means IPv6 without brackets, where "::1:8080" would not show where the
        // port begins.
        if (colon == std::string::npos || text.find(':') != colon) {
            *error = "--http: expected ADDRESS:PORT, got \"" + text + "\"";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    bool v6 = false;
    if (!numeric_address(host, &v6)) {
        *error = "--http: \"" + host + "\" is not a numeric IP address";
        return false;
    }
    if (!parse_port(port, &out->port)) {
        *error = "--http: \"" + port + "\" is not a port number from 0 to 65535";
        return false;
    }
    // Set last, and parse_port writes just on success, so a refused text leaves the output
    // untouched.
    out->host = host;
    return true;
}

bool is_loopback_address(const std::string& host) {
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, host.c_str(), buffer) == 1)
        return buffer[0] == 127;
    if (::inet_pton(AF_INET6, host.c_str(), buffer) == 1) {
        for (int i = 0; i < 15; ++i)
            if (buffer[i] != 0)
                return false;
        return buffer[15] == 1;
    }
    return false;
}

std::vector<std::string> host_header_values(const std::string& host, int port) {
    std::string p = ":" + std::to_string(port);
    std::vector<std::string> values = {with_brackets(host) + p};
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string value = std::string(name) + p;
        if (value != values.front())
            values.push_back(value);
    }
    return values;
}

} // namespace qweb
